// Writes GIF files frame by frame through giflib's encoder, with every field a
// test or a benchmark needs to control: sub-rectangles, disposal, transparency,
// interlace, local colour tables, delays and the looping block. No Qt.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace gif_writer {

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
};

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    int disposal = 0;      // 0 unspecified, 1 leave, 2 background, 3 previous
    int transparent = -1;  // index, -1 none
    int delay_cs = 0;      // hundredths of a second
    bool interlace = false;
    std::vector<Colour> local;     // a local colour table when not empty (2..256 entries, power of 2)
    std::vector<uint8_t> indices;  // width * height, rows top-down
};

struct Animation {
    int width = 0, height = 0;
    std::vector<Colour> global;  // 2..256 entries, power of 2
    int repeats = -1;            // NETSCAPE2.0 count; -1 writes no looping block
    std::vector<Frame> frames;
};

// False when giflib refuses something (the message names what).
bool write(const std::string &path, const Animation &a, std::string *error = nullptr);

// Streams frames one by one (for animations too large to hold), same rules.
class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    bool open(const std::string &path, int width, int height, const std::vector<Colour> &global, int repeats);
    bool add(const Frame &f);
    bool close();
    const std::string &error() const { return error_; }

private:
    void *gif_ = nullptr;
    std::string error_;
};

}  // namespace gif_writer
