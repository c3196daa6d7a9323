#pragma once
// Fills the atom-type registry with every kind the movie files use. Start-up calls it before any
// thread reads atoms; only the first call writes the registry, later ones (a writer made by a
// tool or a test) change nothing.

void registerMovieAtomKinds();
