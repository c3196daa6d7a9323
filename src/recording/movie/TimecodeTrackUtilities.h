#pragma once
// Changes the reel name of a finished movie's timecode track in place. Works on the files the atom
// movie writer makes (and any movie laid out the same way): the movie atom is read with a checked
// box reader, the 'name' atom of the first timecode track's first sample description is replaced,
// every enclosing size is fixed up, and the movie atom is written back so that a crash during the
// rewrite leaves either the old or the new header readable:
// - header first: the new movie atom goes back at the start when it still fits before the data;
// - otherwise (or with the header last): it is appended at the end of the file, made durable, and
//   only then does the movie data header at the start switch to it.
// Sample data never moves.

#include "foundation/KTMFTimeCodeDescription.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace TimecodeTrackStatus {
constexpr int16_t NoError = 0;
constexpr int16_t IOError = -36;          // the file could not be read or written
constexpr int16_t FileNotFound = -43;     // no file at the path
constexpr int16_t InvalidMovie = -2010;   // not a movie laid out as the writer lays it out
constexpr int16_t NoTimecodeTrack = -2030; // the movie has no timecode track
} // namespace TimecodeTrackStatus

// Rewrites the reel name (stored in Mac OS Roman, as the writer stores it; an empty name is stored
// as "test"). Answers a status of TimecodeTrackStatus; the file is unchanged unless it is NoError.
int16_t SetMovieTimecodeReelName(const QString& moviePath, const QString& name);

// Adds a timecode track to a finished movie that has a video track: a disabled track as wide as the
// video and 20 high, whose one sample (the start timecode's frame number, appended to the movie
// data) lasts the whole movie, described at the given time scale and frame duration with the
// timecode's reel name; the video track then refers to it. Answers NoTimecodeTrack (-2030) when
// the movie has no video track, else a status as above.
int16_t AddTimecodeTrackToMovie(const QString& moviePath, const KTMFTimeCodeDescription& timecode, int32_t timeScale,
                                int32_t frameDuration);

// The same change on the bytes of a movie atom (its header at offset 0): `changed` gets the new
// movie atom. Answers NoError, NoTimecodeTrack or InvalidMovie.
int16_t rewriteTimecodeReelName(const QByteArray& moov, const QString& name, QByteArray& changed);
