#pragma once
// The palette protocols through which sources feed palettes and windows select them.
//
// - Data palettes (the trace scopes) and audio palettes (meters, audio-peak monitors) are told apart
//   by their answers to VideoSourcePalette's queries (isDataPalette, answersNewAudioFormat,
//   answersSourceHasAudioData); the source sends them those calls only then.
// - Selectable palettes (frames, source tiles) answer OrvanePaletteInterface::isSelectable and take
//   setSelected / selected / close through it, which is what the view calls.
// - HUD palettes take the source whose transport they show; this header declares that one.

class VideoSource;

class HUDPalette {
public:
    virtual ~HUDPalette() = default;
    // The source the HUD controls (not owned; the creator clears it before the source goes).
    virtual void setSource(VideoSource* source) = 0;
};
