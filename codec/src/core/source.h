// An input file: its name, its extension and its bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

class Source {
public:
    // Opens `path` (UTF-8). Only the first bytes are read here; bytes() reads
    // the rest on demand. False when the file can't be opened or is not a
    // regular file.
    bool open(const std::string &path);
    // Opens `path` but takes the extension from `name`: for a file reached
    // through a link that doesn't carry its type, like a descriptor's entry
    // in /proc.
    bool open(const std::string &path, const std::string &name);

    const std::string &path() const { return path_; }
    // Lower-case extension without the dot ("jpg"), empty when there is none.
    const std::string &ext() const { return ext_; }
    uint64_t file_size() const { return size_; }

    // The first bytes of the file (up to 4096), for recognising the content.
    const uint8_t *head() const { return head_.data(); }
    size_t head_size() const { return head_.size(); }

    // The whole file in memory; false when it can't be read or is larger than
    // max_in_memory() (decoders of huge files read through the path instead).
    bool bytes(const uint8_t **data, size_t *size);
    static uint64_t max_in_memory();

private:
    std::string path_, ext_;
    uint64_t size_ = 0;
    std::vector<uint8_t> head_;
    std::vector<uint8_t> all_;
    bool loaded_ = false;
};

// Reads a whole file; false on any error or when it exceeds `limit` bytes.
bool read_file(const std::string &path, std::vector<uint8_t> *out, uint64_t limit);

}  // namespace vela
