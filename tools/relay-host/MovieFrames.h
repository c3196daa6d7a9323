#pragma once
// Decodes a movie's video frames to packed '2vuy' (UYVY 4:2:2) at the movie's size, in order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MovieFrames {
public:
    static std::unique_ptr<MovieFrames> open(const std::string& path, std::string* error);
    ~MovieFrames();

    int width() const { return m_width; }
    int height() const { return m_height; }
    int rowBytes() const { return m_width * 2; }
    // The next frame into `out` (height x rowBytes); false at the end or on a decoding error.
    bool next(std::vector<uint8_t>& out);

private:
    MovieFrames() = default;
    struct State;
    std::unique_ptr<State> m_state;
    int m_width = 0;
    int m_height = 0;
};
