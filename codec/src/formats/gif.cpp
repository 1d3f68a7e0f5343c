// GIF through giflib's record-level API. One composer walks the records and
// composes each frame on the logical screen from the frame before it (the
// previous frame's disposal, then this frame's pixels over the transparent
// index). It serves both the one-frame decode (compose up to the wanted frame,
// then only count the rest) and the animator, which steps one frame at a time.
// Nothing is kept per frame: the screen, the area saved under a "restore
// previous" frame, and one row of indices.
#include <gif_lib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../core/animator.h"
#include "../core/limits.h"
#include "../core/progress.h"
#include "formats.h"

namespace vela {

namespace {

// The one-frame decode composes every frame before the wanted one: a file of
// a million full-screen frames must not keep a thread busy for minutes.
// Pixels decoded per call (the animator's calls decode one frame each).
constexpr uint64_t kMaxWork = uint64_t{1} << 30;

// Where giflib reads from: the file, in blocks. A long animation's file need
// not sit in memory, neither for one frame nor for as long as it plays.
class Input {
public:
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open_file(const std::string &path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return false;
        buf_.reset(new (std::nothrow) uint8_t[kBlock]);
        return buf_ != nullptr;
    }
    void restart() {
        pos_ = 0;
        buf_pos_ = buf_len_ = 0;
    }
    static int read(GifFileType *gif, GifByteType *dst, int n) {
        return static_cast<Input *>(gif->UserData)->take(dst, n);
    }

private:
    static constexpr size_t kBlock = 64 * 1024;

    int take(uint8_t *dst, int n) {
        if (n <= 0) return 0;
        const size_t want = static_cast<size_t>(n);
        size_t got = 0;
        while (got < want) {
            if (buf_pos_ == buf_len_) {
                ssize_t r = ::pread(fd_, buf_.get(), kBlock, static_cast<off_t>(pos_));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;  // end of the file, or it shrank: the reader sees a cut
                pos_ += static_cast<uint64_t>(r);
                buf_pos_ = 0;
                buf_len_ = static_cast<size_t>(r);
            }
            size_t k = buf_len_ - buf_pos_;
            if (k > want - got) k = want - got;
            std::memcpy(dst + got, buf_.get() + buf_pos_, k);
            buf_pos_ += k;
            got += k;
        }
        return static_cast<int>(got);
    }

    int fd_ = -1;
    uint64_t pos_ = 0;  // the file offset after the buffer
    std::unique_ptr<uint8_t[]> buf_;
    size_t buf_pos_ = 0, buf_len_ = 0;
};

struct Closer {
    void operator()(GifFileType *g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // clipped to the screen; x1/y1 exclusive
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

enum class Step {
    kFrame,  // a frame was read (and composed when asked); see cut()
    kEnd,    // the trailer, the end of the data, or damage before another frame
    kError,  // the frame can't be composed: no colours, too large, an abort, no memory
};

// GIF's LZW, decoded here from the raw sub-blocks that giflib hands over:
// giflib's own line reader pushes every pixel through a stack one at a time,
// several times slower, and at 1920 x 1080 that alone took most of a 40 ms
// frame. Strings are written backwards straight into a row buffer; whole
// rows go to the caller.
class Lzw {
public:
    // `min_size` is the frame's code size byte, `width` its row length.
    bool start(int min_size, int width) {
        if (min_size < 1 || min_size > 8 || width <= 0) return false;
        min_ = min_size;
        clear_ = 1 << min_size;
        for (int c = 0; c < clear_; ++c) {
            suffix_[c] = first_[c] = static_cast<uint8_t>(c);
            length_[c] = 1;
        }
        reset_table();
        bits_ = 0;
        nbits_ = 0;
        width_ = static_cast<size_t>(width);
        pos_ = 0;
        done_ = false;
        // A string is at most 4096 long and rows go out as soon as they are
        // full, so a row plus the longest string always fits.
        if (buf_.size() < width_ + kCodes) buf_.resize(width_ + kCodes);
        return true;
    }
    // The end code, a bad code, or the last row was reached: the rest of the
    // data is not looked at.
    bool done() const { return done_; }

    // Decodes one sub-block; row(const uint8_t *) gets every completed row
    // and answers whether more rows are wanted.
    template <typename Row>
    void feed(const uint8_t *p, size_t n, Row &&row) {
        for (size_t i = 0; i < n && !done_; ++i) {
            bits_ |= static_cast<uint32_t>(p[i]) << nbits_;
            nbits_ += 8;
            while (nbits_ >= size_ && !done_) {
                const int code = static_cast<int>(bits_ & ((1u << size_) - 1));
                bits_ >>= size_;
                nbits_ -= size_;
                if (code == clear_) {
                    reset_table();
                    continue;
                }
                if (code == clear_ + 1 || !add_and_emit(code)) {
                    done_ = true;
                    break;
                }
                while (pos_ >= width_ && !done_) {
                    if (!row(buf_.data())) done_ = true;
                    std::memmove(buf_.data(), buf_.data() + width_, pos_ - width_);
                    pos_ -= width_;
                }
            }
        }
    }

private:
    static constexpr int kCodes = 4096;

    void reset_table() {
        size_ = min_ + 1;
        next_ = clear_ + 2;
        prev_ = -1;
    }

    bool add_and_emit(int code) {
        if (prev_ < 0) {
            if (code >= clear_) return false;  // the first code after a clear is a colour
        } else {
            // A code one past the table (the string just being defined) is
            // the previous string plus its own first colour.
            if (code > next_ || (code == next_ && next_ >= kCodes)) return false;
            if (next_ < kCodes) {
                length_[next_] = static_cast<uint16_t>(length_[prev_] + 1);
                prefix_[next_] = static_cast<uint16_t>(prev_);
                suffix_[next_] = code < next_ ? first_[code] : first_[prev_];
                first_[next_] = first_[prev_];
                ++next_;
                // The table full at 4096 stays at 12 bits until the encoder clears it.
                if (next_ == (1 << size_) && size_ < 12) ++size_;
            }
        }
        int c = code;
        const size_t len = length_[c];
        uint8_t *out = buf_.data() + pos_;
        for (size_t k = len; k > 1; --k) {
            out[k - 1] = suffix_[c];
            c = prefix_[c];
        }
        out[0] = suffix_[c];
        pos_ += len;
        prev_ = code;
        return true;
    }

    int min_ = 0, clear_ = 0, size_ = 0, next_ = 0, prev_ = -1;
    uint32_t bits_ = 0;
    int nbits_ = 0;
    size_t width_ = 0, pos_ = 0;
    bool done_ = false;
    uint16_t prefix_[kCodes] = {};
    uint16_t length_[kCodes] = {};
    uint8_t suffix_[kCodes] = {};
    uint8_t first_[kCodes] = {};
    std::vector<uint8_t> buf_;
};

class Composer {
public:
    explicit Composer(Input *in) : in_(in) {}

    // (Re)starts at the beginning of the data with a cleared screen. A restart
    // must find the screen size it found first (the file may have changed).
    bool start() {
        in_->restart();
        int err = 0;
        gif_.reset(DGifOpen(in_, Input::read, &err));
        if (!gif_) return false;
        if (!canvas_.data) {
            if (!canvas_.allocate(gif_->SWidth, gif_->SHeight)) return false;
        } else if (canvas_.width != gif_->SWidth || canvas_.height != gif_->SHeight) {
            return false;
        }
        fill(Rect{0, 0, canvas_.width, canvas_.height}, 255);
        pending_disposal_ = DISPOSAL_UNSPECIFIED;
        pending_ = Rect{};
        saved_.clear();
        cut_ = false;
        return true;
    }

    int width() const { return canvas_.width; }
    int height() const { return canvas_.height; }
    const Image &canvas() const { return canvas_; }
    // The frame read last: its delay in hundredths of a second, and whether
    // its data ended early (the rest filled grey; no frame follows).
    int delay_cs() const { return delay_cs_; }
    bool cut() const { return cut_; }
    // The NETSCAPE2.0 repeat count seen so far; -1 while none.
    int repeats() const { return repeats_; }
    // The frame composed last lacked data (cut, or codes that end early): its
    // rows from decoded_rows() on are grey.
    bool incomplete() const { return decoded_rows_ >= 0; }
    int decoded_rows() const { return decoded_rows_; }

    // Reads the records up to the next image and composes it (draw) or skips
    // its pixels (!draw, for counting). *work adds up the pixels decoded.
    Step next(bool draw, uint64_t *work) {
        if (cut_) return Step::kEnd;
        decoded_rows_ = -1;
        GifFileType *gif = gif_.get();
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        for (;;) {
            GifRecordType type;
            // Many GIFs in the wild lack the trailer or end in damage between
            // frames: either way the frames before it are the animation.
            if (DGifGetRecordType(gif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE) return Step::kEnd;
            if (type == EXTENSION_RECORD_TYPE) {
                if (!read_extension(&gcb)) return Step::kEnd;
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) return Step::kEnd;
            break;
        }
        // giflib keeps a record of every image it has seen until the file is
        // closed; the walk needs none of them, and a long loop must not grow.
        GifFreeSavedImages(gif);
        gif->ImageCount = 0;
        delay_cs_ = gcb.DelayTime;

        const GifImageDesc &d = gif->Image;
        if (!draw || d.Width <= 0 || d.Height <= 0) {
            if (!skip_pixels()) cut_ = true;
            return Step::kFrame;
        }
        // The previous frame's disposal, then this frame.
        if (pending_disposal_ == DISPOSE_BACKGROUND) fill(pending_, 255);
        else if (pending_disposal_ == DISPOSE_PREVIOUS && !saved_.empty()) restore(pending_);
        Rect r;
        r.x0 = d.Left < 0 ? 0 : d.Left;
        r.y0 = d.Top < 0 ? 0 : d.Top;
        const int64_t right = static_cast<int64_t>(d.Left) + d.Width, bottom = static_cast<int64_t>(d.Top) + d.Height;
        r.x1 = static_cast<int>(right < canvas_.width ? right : canvas_.width);
        r.y1 = static_cast<int>(bottom < canvas_.height ? bottom : canvas_.height);
        if (r.empty()) r = Rect{};
        saved_.clear();
        if (gcb.DisposalMode == DISPOSE_PREVIOUS && !r.empty() && !save(r)) return Step::kError;
        const Step s = draw_frame(r, gcb.TransparentColor, work);
        pending_disposal_ = gcb.DisposalMode;
        pending_ = r;
        return s;
    }

    void write(Output &out) const {
        const size_t n = static_cast<size_t>(canvas_.width) * 3;
        for (int y = 0; y < canvas_.height; ++y) std::memcpy(out.row(y), canvas_.row(y), n);
    }

private:
    bool read_extension(GraphicsControlBlock *gcb) {
        GifFileType *gif = gif_.get();
        int code = 0;
        GifByteType *ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, gcb);
        // The looping block: "NETSCAPE2.0" (or its older twin "ANIMEXTS1.0"),
        // then a sub-block 1, count low, count high.
        const bool looping = code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 &&
                             (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0);
        bool first = true;
        while (ext) {
            if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
            if (looping && first && ext && ext[0] >= 3 && ext[1] == 1) repeats_ = ext[2] | (ext[3] << 8);
            first = false;
        }
        return true;
    }

    bool skip_pixels() {
        int code_size = 0;
        GifByteType *block = nullptr;
        if (DGifGetCode(gif_.get(), &code_size, &block) != GIF_OK) return false;
        while (block)
            if (DGifGetCodeNext(gif_.get(), &block) != GIF_OK) return false;
        return true;
    }

    // Decodes the frame described by gif->Image onto the screen inside r.
    Step draw_frame(const Rect &r, int transparent, uint64_t *work) {
        GifFileType *gif = gif_.get();
        const GifImageDesc &d = gif->Image;
        const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || map->ColorCount <= 0 || map->ColorCount > 256) return Step::kError;
        const int fw = d.Width, fh = d.Height;
        // One frame never costs more than the largest picture the library decodes.
        const uint64_t area = static_cast<uint64_t>(fw) * fh;
        *work += area;
        if (area > pixel_budget() || *work > kMaxWork) return Step::kError;

        // Interlaced rows arrive in four passes: every 8th from 0, every 8th
        // from 4, every 4th from 2, every 2nd from 1.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        int rows = 0, pass = 0, next_row = 0;
        auto screen_row = [&]() {
            int y = rows;
            if (d.Interlace) {
                while (next_row >= fh && pass < 3) next_row = kStart[++pass];
                y = next_row;
                next_row += kStep[pass];
            }
            return y + d.Top;
        };
        bool bad_index = false;
        auto draw_row = [&](const uint8_t *line) {
            const int y = screen_row();
            ++rows;
            if (y >= r.y0 && y < r.y1) {
                uint8_t *p = canvas_.row(y) + static_cast<size_t>(r.x0) * 3;
                const uint8_t *idx = line + (r.x0 - d.Left);
                for (int x = r.x0; x < r.x1; ++x, p += 3, ++idx) {
                    if (*idx == transparent) continue;
                    if (*idx >= map->ColorCount) {
                        bad_index = true;
                        return false;
                    }
                    const GifColorType &col = map->Colors[*idx];
                    p[0] = col.Blue;
                    p[1] = col.Green;
                    p[2] = col.Red;
                }
            }
            return rows < fh;
        };

        int code_size = 0;
        GifByteType *block = nullptr;
        if (DGifGetCode(gif, &code_size, &block) != GIF_OK) {
            cut_ = true;
            block = nullptr;
        } else if (!lzw_.start(code_size, fw)) {
            return Step::kError;
        }
        for (int n = 0; block; ++n) {
            if (n % 16 == 0 && should_abort(rows, fh)) return Step::kError;
            if (!lzw_.done()) lzw_.feed(block + 1, block[0], draw_row);
            if (bad_index) return Step::kError;
            if (DGifGetCodeNext(gif, &block) != GIF_OK) {
                cut_ = true;  // the file ends (or breaks) inside this frame: no frame follows
                break;
            }
        }
        // What the data did not cover (a cut file, or codes that end early)
        // is grey: what decoded stays.
        if (rows < fh) decoded_rows_ = rows;
        while (rows < fh) {
            const int y = screen_row();
            ++rows;
            if (y >= r.y0 && y < r.y1)
                std::memset(canvas_.row(y) + static_cast<size_t>(r.x0) * 3, kMissingGrey, static_cast<size_t>(r.x1 - r.x0) * 3);
        }
        return Step::kFrame;
    }

    void fill(const Rect &r, uint8_t v) {
        for (int y = r.y0; y < r.y1; ++y)
            std::memset(canvas_.row(y) + static_cast<size_t>(r.x0) * 3, v, static_cast<size_t>(r.x1 - r.x0) * 3);
    }
    bool save(const Rect &r) {
        const size_t n = static_cast<size_t>(r.x1 - r.x0) * 3;
        try {
            saved_.resize(n * static_cast<size_t>(r.y1 - r.y0));
        } catch (const std::bad_alloc &) {
            return false;
        }
        uint8_t *d = saved_.data();
        for (int y = r.y0; y < r.y1; ++y, d += n) std::memcpy(d, canvas_.row(y) + static_cast<size_t>(r.x0) * 3, n);
        return true;
    }
    void restore(const Rect &r) {
        const uint8_t *s = saved_.data();
        const size_t n = static_cast<size_t>(r.x1 - r.x0) * 3;
        for (int y = r.y0; y < r.y1; ++y, s += n) std::memcpy(canvas_.row(y) + static_cast<size_t>(r.x0) * 3, s, n);
    }

    Input *in_;
    std::unique_ptr<GifFileType, Closer> gif_;
    // The screen, BGR. GIF alpha is all or nothing and the output shows
    // transparency as white, so a transparent pixel is stored as white.
    Image canvas_;
    std::vector<uint8_t> saved_;  // the area under a "restore previous" frame
    Lzw lzw_;
    int pending_disposal_ = DISPOSAL_UNSPECIFIED;
    Rect pending_;
    int delay_cs_ = 0;
    int repeats_ = -1;
    int decoded_rows_ = -1;
    bool cut_ = false;
};

bool probe(Source &src) {
    const uint8_t *p = src.head();
    return src.head_size() >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0);
}

bool decode(Source &src, const DecodeRequest &req, Output &out, DecodeInfo &info) {
    // Read in blocks, not whole: a long animation's file may be far larger
    // than the frame wanted.
    Input in;
    if (!in.open_file(src.path())) return false;
    Composer c(&in);
    if (!c.start() || !out.allocate(c.width(), c.height())) return false;
    info.width = c.width();
    info.height = c.height();

    const int wanted = req.frame > 0 ? req.frame : 0;
    int frames = 0, written = -1, written_rows = -1;
    uint64_t work = 0;
    for (;;) {
        if (frames % 64 == 0 && should_abort(frames, 0)) return false;
        // Frames after the wanted one are only counted.
        const Step s = c.next(frames <= wanted, &work);
        if (s == Step::kEnd) break;
        if (s == Step::kError) return false;
        // Frame 0 goes out too, in case the wanted frame turns out not to exist.
        if (frames == 0 || frames == wanted) {
            c.write(out);
            written = frames;
            written_rows = c.incomplete() ? c.decoded_rows() : -1;
        }
        ++frames;
        if (c.cut()) break;
    }
    if (written < 0) return false;
    if (written_rows >= 0) {
        // The grey is inside the frame's own rectangle, already drawn: the
        // output is only marked partial, not greyed further.
        char why[96];
        std::snprintf(why, sizeof why, "GIF frame %d breaks off after %d of its rows", written, written_rows);
        out.keep_partial(out.height(), why);
    }
    info.frame = written;
    info.frame_count = frames;
    return true;
}

class GifAnimator final : public Animator {
public:
    bool open(const std::string &path) {
        if (!in_.open_file(path) || !c_.start()) return false;
        // One walk over the file, pixels skipped, for the frame count and the
        // looping block (which may stand anywhere before the trailer).
        uint64_t work = 0;
        int frames = 0;
        for (;;) {
            if (frames % 64 == 0 && should_abort(frames, 0)) return false;
            const Step s = c_.next(false, &work);
            if (s == Step::kError) return false;
            if (s == Step::kEnd) break;
            ++frames;
            if (c_.cut()) break;
        }
        if (frames == 0) return false;
        frames_ = frames;
        // Browsers' reading: no block plays once, a count of 0 repeats without
        // end, a count of n repeats n times after the first play.
        const int repeats = c_.repeats();
        plays_ = repeats < 0 ? 1 : (repeats == 0 ? 0 : repeats + 1);
        return rewind();
    }

    int width() const override { return c_.width(); }
    int height() const override { return c_.height(); }
    int frame_count() const override { return frames_; }
    int plays() const override { return plays_; }

    bool next(int *index, int *delay_ms) override {
        if (!ready_ && !rewind()) return false;
        for (int attempt = 0; attempt < 2; ++attempt) {
            uint64_t work = 0;  // one frame's worth per step, however long the loop
            const Step s = c_.next(true, &work);
            if (s == Step::kError) {
                ready_ = false;
                return false;
            }
            if (s == Step::kFrame) {
                *index = ++index_;
                *delay_ms = c_.delay_cs() * 10;
                return true;
            }
            // The end of the loop: frame 0 again. A file that now ends before
            // its first frame has changed since it was opened.
            if (index_ < 0 || !rewind()) break;
        }
        ready_ = false;
        return false;
    }

    bool rewind() override {
        index_ = -1;
        ready_ = c_.start();
        return ready_;
    }

    int missing_from_row() const override { return c_.incomplete() ? c_.decoded_rows() : -1; }
    const uint8_t *pixels() const override { return c_.canvas().data; }
    ptrdiff_t stride() const override { return c_.canvas().stride; }

private:
    Input in_;
    Composer c_{&in_};
    int frames_ = 0, plays_ = 1;
    int index_ = -1;
    bool ready_ = false;
};

std::unique_ptr<Animator> open_gif_animator(Source &src) {
    auto a = std::make_unique<GifAnimator>();
    if (!a->open(src.path())) return nullptr;
    return a;
}

}  // namespace

const Decoder kGifDecoder = {"gif", probe, decode};
const AnimatorFormat kGifAnimator = {"gif", probe, open_gif_animator};

}  // namespace vela
