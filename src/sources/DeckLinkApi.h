#pragma once
// The calls the DeckLink capture device makes on a capture card's programming interface, and
// nothing more. The card vendor's library is proprietary and not part of this system: an adapter
// over it can be installed at start-up (setDeckLinkApi); without one there is no API and the
// machine simply has no DeckLink devices. Tests install a fake card.
//
// Every call answers a result code in the COM style the vendor's interface uses: 0 success,
// negative (high bit set) failure; kNotImplemented means the card lacks the setting. Objects a call
// hands out are shared pointers: the reference is released when the last holder lets go. Frames,
// packets and display modes given to the input callback are valid only during that call.
//
// Threads: the callback runs on the API's own capture thread. StopStreams returns only once no
// callback of that input is running or will run.

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace decklink {

using Result = int32_t;
inline constexpr Result kOk = 0;
inline constexpr Result kFail = int32_t(0x80004005u);
inline constexpr Result kNotImplemented = int32_t(0x80000001u);
inline constexpr Result kNoInterface = int32_t(0x80000004u);
inline constexpr bool succeeded(Result result) { return result >= 0; }

// Identifiers of the interfaces the input callback answers QueryInterface for.
using InterfaceId = std::array<uint8_t, 16>;
inline constexpr InterfaceId kUnknownInterfaceId{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
inline constexpr InterfaceId kInputCallbackInterfaceId{'O', 'r', 'v', 'a', 'n', 'e', 'D', 'L',
                                                       'I', 'n', 'p', 'u', 't', 'C', 'b', 1};

// Setting and attribute ids (four-character codes).
inline constexpr uint32_t kApiVersion = 0x76657273;          // 'vers'
inline constexpr uint32_t kConfigUse1080pNotPsF = 0x6670726f; // 'fpro'
inline constexpr uint32_t kConfigVideoInputConnection = 0x7669636e; // 'vicn'
inline constexpr uint32_t kConfigAudioInputConnection = 0x6169636e; // 'aicn'
inline constexpr uint32_t kAttrSupportsInputFormatDetection = 0x696e6664; // 'infd'
inline constexpr uint32_t kAttrVideoInputConnections = 0x7669636e; // 'vicn'

// Field dominance codes of a display mode.
inline constexpr uint32_t kLowerFieldFirst = 0x6c6f7772;  // 'lowr'
inline constexpr uint32_t kUpperFieldFirst = 0x75707072;  // 'uppr'
inline constexpr uint32_t kProgressiveFrame = 0x70726f67; // 'prog'
inline constexpr uint32_t kProgressiveSegmentedFrame = 0x70736620; // 'psf '

// DoesSupportVideoMode answers.
inline constexpr int32_t kModeNotSupported = 0;
inline constexpr int32_t kModeSupported = 1;
inline constexpr int32_t kModeSupportedWithConversion = 2;

// EnableVideoInput flag: the card reports input format changes.
inline constexpr uint32_t kEnableFormatDetection = 1;
// EnableAudioInput sample types are the bits per sample (16 or 32).

class DisplayMode {
public:
    virtual ~DisplayMode() = default;
    virtual Result GetName(QString* name) const = 0;
    virtual uint32_t GetDisplayMode() const = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual Result GetFrameRate(int64_t* frameDuration, int64_t* timeScale) const = 0;
    virtual uint32_t GetFieldDominance() const = 0;
    virtual uint32_t GetFlags() const = 0;
};

class DisplayModeIterator {
public:
    virtual ~DisplayModeIterator() = default;
    // The next mode, or a failure after the last.
    virtual Result Next(std::shared_ptr<DisplayMode>* mode) = 0;
};

class Timecode {
public:
    virtual ~Timecode() = default;
    virtual Result GetComponents(uint8_t* hours, uint8_t* minutes, uint8_t* seconds, uint8_t* frames) const = 0;
    // Bit 0: drop frame.
    virtual uint32_t GetFlags() const = 0;
};

class VideoInputFrame {
public:
    virtual ~VideoInputFrame() = default;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual int32_t GetRowBytes() const = 0;
    virtual uint32_t GetPixelFormat() const = 0;
    virtual Result GetBytes(void** bytes) const = 0;
    // The frame's time and duration in units of `timeScale` per second.
    virtual Result GetStreamTime(int64_t* frameTime, int64_t* frameDuration, int64_t timeScale) const = 0;
    // The frame's timecode of that format ('rp18', ...), or a failure when it carries none.
    virtual Result GetTimecode(uint32_t format, std::shared_ptr<Timecode>* timecode) const = 0;
};

class AudioInputPacket {
public:
    virtual ~AudioInputPacket() = default;
    virtual int32_t GetSampleFrameCount() const = 0;
    // Interleaved samples of the enabled sample type and channel count.
    virtual Result GetBytes(void** bytes) const = 0;
};

// What the card calls on its capture thread. Reference counted like the vendor's objects: the input
// holds a reference from SetCallback until it is given another callback or is released.
class InputCallback {
public:
    virtual Result QueryInterface(const InterfaceId& id, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual Result VideoInputFormatChanged(uint32_t events, DisplayMode* newMode, uint32_t detectedSignalFlags) = 0;
    // Either may be null.
    virtual Result VideoInputFrameArrived(VideoInputFrame* frame, AudioInputPacket* packet) = 0;

protected:
    virtual ~InputCallback() = default;
};

class Configuration {
public:
    virtual ~Configuration() = default;
    virtual Result GetFlag(uint32_t id, bool* value) = 0;
    virtual Result SetFlag(uint32_t id, bool value) = 0;
    virtual Result GetInt(uint32_t id, int64_t* value) = 0;
    virtual Result SetInt(uint32_t id, int64_t value) = 0;
};

class Attributes {
public:
    virtual ~Attributes() = default;
    virtual Result GetFlag(uint32_t id, bool* value) = 0;
    virtual Result GetInt(uint32_t id, int64_t* value) = 0;
};

class Input {
public:
    virtual ~Input() = default;
    virtual Result GetDisplayModeIterator(std::unique_ptr<DisplayModeIterator>* iterator) = 0;
    virtual Result DoesSupportVideoMode(uint32_t displayMode, uint32_t pixelFormat, uint32_t flags, int32_t* support) = 0;
    // Null detaches the callback (releasing the input's reference).
    virtual Result SetCallback(InputCallback* callback) = 0;
    virtual Result EnableVideoInput(uint32_t displayMode, uint32_t pixelFormat, uint32_t flags) = 0;
    virtual Result EnableAudioInput(uint32_t sampleRate, uint32_t sampleType, uint32_t channelCount) = 0;
    virtual Result StartStreams() = 0;
    virtual Result StopStreams() = 0;
    virtual Result GetAvailableVideoFrameCount(uint32_t* count) = 0;
    virtual Result QueryConfiguration(std::shared_ptr<Configuration>* configuration) = 0;
    virtual Result QueryAttributes(std::shared_ptr<Attributes>* attributes) = 0;
};

class Card {
public:
    virtual ~Card() = default;
    virtual Result GetModelName(QString* name) = 0;
    virtual Result QueryInput(std::shared_ptr<Input>* input) = 0;
};

class Iterator {
public:
    virtual ~Iterator() = default;
    // The cards in a fixed order, then a failure.
    virtual Result Next(std::shared_ptr<Card>* card) = 0;
};

class ApiInformation {
public:
    virtual ~ApiInformation() = default;
    virtual Result GetInt(uint32_t id, int64_t* value) = 0;
    virtual Result GetString(uint32_t id, QString* value) = 0;
};

// The two factories of the vendor's library.
class Api {
public:
    virtual ~Api() = default;
    virtual std::unique_ptr<Iterator> CreateIteratorInstance() = 0;
    virtual std::unique_ptr<ApiInformation> CreateApiInformationInstance() = 0;
};

// The API in use: null (no DeckLink library) unless one was installed.
std::shared_ptr<Api> currentApi();
void setApi(std::shared_ptr<Api> api);

} // namespace decklink
