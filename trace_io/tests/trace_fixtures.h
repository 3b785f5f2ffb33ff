#pragma once
// Trace files of every layout, written by the tests into a scratch folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trace_fixtures {

// A fresh folder under the temporary folder, removed with the object.
class Scratch {
public:
    explicit Scratch(const std::string& name);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void write_text(const std::filesystem::path& file, const std::string& text);
std::string read_text(const std::filesystem::path& file);

// donor[m][f], acceptor[m][f] (same shape) into a .traces file of version 5 with float32 values.
struct TracesContent {
    std::vector<std::vector<float>> donor, acceptor;
    std::vector<float> time;  // one per frame
    std::vector<std::string> channels{"donor", "acceptor"};  // names written; the data follow in this order
    std::uint16_t version = 5;
    std::uint32_t first_word = 0;
};
std::string traces_bytes(const TracesContent& content);

// One SMD group: raw[m][f] = {donor, acceptor}, written as float64 (molecules, frames, 2), gzip.
struct SmdGroup {
    std::string name;
    std::vector<std::vector<std::pair<double, double>>> raw;
    bool smd = true;  // write the format = "SMD" attribute
    std::vector<unsigned long long> unwritten_shape;  // when given: data/raw of this shape, never written
};
void write_smd(const std::filesystem::path& file, const std::vector<SmdGroup>& groups);

}  // namespace trace_fixtures
