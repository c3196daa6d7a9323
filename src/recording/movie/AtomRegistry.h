#pragma once
// Fills the atom-type registry with every kind the movie files use. Call once at start-up, before
// any atom is read; calling again changes nothing.

void registerMovieAtomKinds();
