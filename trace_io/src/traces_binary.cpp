/*
 * Turns the bytes of a .traces file into one Trace per recorded trace, or refuses with a message
 * that names the place of the fault. A Cursor walks the header from front to back, and each field
 * is checked before a later step relies on it: the type code before it indexes a table, the sizes
 * before memory is claimed. After the header the cursor only marks where the time axis and the
 * channel data begin; the values are then fetched by computed offsets through value_at, which has
 * no bounds check of its own. The code after each refuse call counts on it not returning.
 */
#include "traces_binary.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/trace.h"
#include "refusal.h"

namespace trace_io::detail {

namespace {

constexpr std::uint16_t kFirstVersion = 5;

// Data type codes, zero-based, as the writing suite numbers them.
constexpr const char* kTypeNames[] = {"char",  "uint8", "uint16", "uint32", "uint64", "int8",
                                      "int16", "int32", "int64",  "single", "double"};
// Runs parallel to kTypeNames and is indexed by the same code, so a new type needs an entry in
// both tables and a case in value_at.
constexpr std::size_t kTypeSizes[] = {1, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8};

// Little-endian fields read at a moving offset, never past the end.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

    std::size_t offset() const { return at_; }
    // Cannot wrap below zero, because at_ moves only after need has accepted the step.
    std::size_t left() const { return bytes_.size() - at_; }

    std::uint64_t unsigned_field(std::size_t size, const char* what) {
        need(size, what);
        std::uint64_t value = 0;
        // Built up by shifts, so the result does not depend on the machine's byte order: the bytes
        // 01 02 give 1 + 2 * 256 = 513. The cast to unsigned char keeps bytes from 0x80 up from
        // being sign-extended. The size may be at most 8, as a longer shift would be undefined.
        for (std::size_t i = 0; i < size; ++i)
            value |= std::uint64_t(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        at_ += size;
        return value;
    }

    // The view points into the caller's buffer and is valid only as long as that buffer is.
    std::string_view take(std::size_t size, const char* what) {
        need(size, what);
        const std::string_view part = bytes_.substr(at_, size);
        at_ += size;
        return part;
    }

    void need(std::size_t size, const char* what) const {
        // Compares with what is left instead of adding size to at_, a sum that could wrap; even
        // SIZE_MAX is a valid request here and is refused.
        if (size > left())
            refuse("byte " + std::to_string(at_) + ": the file ends after " + std::to_string(left()) +
                   " more bytes, where " + what + " needs " + std::to_string(size));
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The caller must have checked that type is at most 10 and that kTypeSizes[type] bytes can be read
// at p. Copying with memcpy lets p have any alignment.
double value_at(const char* p, std::uint8_t type) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, p, kTypeSizes[type]);  // the file is little-endian, as is every machine we build for
    switch (type) {
        case 0:
        case 1: return double(std::uint8_t(bits));
        case 2: return double(std::uint16_t(bits));
        case 3: return double(std::uint32_t(bits));
        // Integers of 64 bits above 2^53 are rounded to a nearby double; the narrower types
        // convert exactly.
        case 4: return double(bits);
        // The cast to the signed type of the same width restores the sign: the byte 0xFF is 255 in
        // bits and becomes -1.
        case 5: return double(std::int8_t(bits));
        case 6: return double(std::int16_t(bits));
        case 7: return double(std::int32_t(bits));
        case 8: return double(std::int64_t(bits));
        case 9: {
            float f;
            std::uint32_t b = std::uint32_t(bits);
            std::memcpy(&f, &b, sizeof f);
            return double(f);
        }
        default: {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
    }
}

// Gives one name more than there are separators, so empty input yields a single empty name and a
// trailing separator adds an empty one at the end. A header with 0 channels therefore never
// matches its names and is refused.
std::vector<std::string> split_names(std::string_view joined) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = joined.find('\x1f', start);
        names.emplace_back(joined.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return names;
}

}  // namespace

// The first word is not looked at, so bytes with the magic but a nonzero first word still give
// true; read_traces_binary is what refuses them.
bool looks_like_traces(std::string_view bytes) {
    return bytes.size() >= 8 && bytes.substr(4, 4) == "TRCS";
}

std::vector<Trace> read_traces_binary(std::string_view bytes, const ReadOptions& options, const std::string& name) {
    Cursor in(bytes);
    const std::uint64_t first = in.unsigned_field(4, "the first word");
    // Tested before the magic, so that an older file is told its layout is too old and not merely
    // that the magic is missing.
    if (first != 0)
        refuse("byte 0: first word " + std::to_string(first) +
               " where a .traces file of version 5 or later has 0: an older .traces layout (before version 5), "
               "which is not read; save the traces again with a current version");
    if (in.take(4, "the magic \"TRCS\"") != "TRCS") refuse("byte 4: the magic \"TRCS\" is missing");
    // Kept before the read, because the message must name the start of the field and the cursor
    // will have moved past it.
    const std::size_t version_at = in.offset();
    const auto version = std::uint16_t(in.unsigned_field(2, "the version"));
    if (version < kFirstVersion)
        refuse("byte " + std::to_string(version_at) + ": version " + std::to_string(version) +
               "; only version 5 and later are read");
    const std::size_t type_at = in.offset();
    const auto type = std::uint8_t(in.unsigned_field(1, "the data type"));
    if (type >= std::size(kTypeSizes))
        refuse("byte " + std::to_string(type_at) + ": data type " + std::to_string(type) + " is not one of 0..10");
    const auto channels = std::size_t(in.unsigned_field(1, "the channel count"));
    const auto traces = std::size_t(in.unsigned_field(4, "the trace count"));
    // This field starts at 4 + 4 + 2 + 1 + 1 + 4 = 16, the fixed offset that the refusal of traces
    // without frames names.
    const auto frames = std::size_t(in.unsigned_field(4, "the frame count"));
    const auto names_length = std::size_t(in.unsigned_field(4, "the length of the channel names"));
    const std::vector<std::string> names = split_names(in.take(names_length, "the channel names"));
    if (names.size() != channels)
        refuse("byte " + std::to_string(in.offset() - names_length) + ": " + std::to_string(names.size()) +
               " channel names for " + std::to_string(channels) + " channels");
    // The channel count stands for "not found", since real indices end at channels - 1. Names must
    // match exactly, and of two equal names the later one wins.
    std::size_t donor = channels, acceptor = channels;
    for (std::size_t c = 0; c < channels; ++c) {
        if (names[c] == "donor") donor = c;
        if (names[c] == "acceptor") acceptor = c;
    }
    if (donor == channels || acceptor == channels) {
        std::string listed;
        for (const std::string& n : names) listed += (listed.empty() ? "\"" : ", \"") + n + "\"";
        refuse("no donor and acceptor channels (channels: " + (listed.empty() ? "none" : listed) + ")");
    }

    // A trace costs memory even without frames: claim no traces without data to show for them.
    if (frames == 0 && traces != 0)
        refuse("byte 16: " + std::to_string(traces) + " traces of 0 frames");
    // Every size is checked against the bytes that are there before anything is allocated.
    const std::size_t value_size = kTypeSizes[type];
    std::size_t time_bytes = 0, channel_bytes = 0, data_bytes = 0;
    // The product can overflow where size_t has 32 bits; SIZE_MAX then makes the check below fail,
    // as no buffer has that much left.
    if (__builtin_mul_overflow(frames, value_size, &time_bytes)) time_bytes = SIZE_MAX;
    in.need(time_bytes, "the time axis");
    const std::size_t time_at = in.offset();
    in.take(time_bytes, "the time axis");
    // channel_bytes is the whole block of one channel: 2 traces of 3 frames of 4-byte values have
    // a time axis of 12 bytes, blocks of 24, and 48 bytes for two channels. Bytes beyond that are
    // allowed, as metadata may follow.
    if (__builtin_mul_overflow(traces, time_bytes, &channel_bytes) ||
        __builtin_mul_overflow(channel_bytes, channels, &data_bytes) || data_bytes > in.left())
        refuse("byte " + std::to_string(in.offset()) + ": " + std::to_string(channels) + " channels of " +
               std::to_string(traces) + " traces x " + std::to_string(frames) + " frames of " + kTypeNames[type] +
               " need more bytes than the " + std::to_string(in.left()) + " left in the file");
    const std::size_t data_at = in.offset();

    // Time axis: milliseconds, or frame numbers 1, 2, 3 ...
    std::vector<double> time(frames);
    bool frame_numbers = true;
    for (std::size_t f = 0; f < frames; ++f) {
        time[f] = value_at(bytes.data() + time_at + f * value_size, type);
        if (!std::isfinite(time[f]))
            refuse("byte " + std::to_string(time_at + f * value_size) + ": time of frame " + std::to_string(f + 1) +
                   " is not a finite number");
        // A single value off the 1, 2, 3 ... sequence makes the whole axis count as milliseconds.
        frame_numbers = frame_numbers && time[f] == double(f + 1);
    }
    double dt = options.dt;
    std::string note = "the file's time axis holds frame numbers; frame time unknown";
    if (frame_numbers) {
        time.clear();
        if (options.dt > 0.0) note = "the file's time axis holds frame numbers; frame time as given";
    } else {
        for (double& t : time) t *= 0.001;
        // The mean step over frames - 1 intervals: 0, 100, 200 ms became 0, 0.1, 0.2 s and give
        // 0.1 s. One frame has no interval, so dt stays as given in the options.
        if (frames >= 2) dt = (time.back() - time.front()) / double(frames - 1);
        note = "the file's time axis, in ms";
    }

    std::vector<Trace> result(traces);
    for (std::size_t m = 0; m < traces; ++m) {
        Trace& trace = result[m];
        trace.id = traces == 1 ? name : name + "#" + std::to_string(m + 1);
        trace.donor.resize(frames);
        trace.acceptor.resize(frames);
        trace.fret.resize(frames);
        trace.time = time;
        trace.dt = dt;
        trace.time_unit = frame_numbers ? TimeUnit::Unknown : TimeUnit::Seconds;
        trace.dt_from_time = !frame_numbers && frames >= 2;
        trace.time_note = note;
    }
    // In file order: all traces of frame 1, then of frame 2, ...
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t m = 0; m < traces; ++m) {
            // Offset inside a channel's block: frame 2 of trace 1 (both from 0) among 3 traces of
            // 4-byte values lies at (2 * 3 + 1) * 4 = 28. The size check above keeps the largest
            // such offset inside the block.
            const std::size_t at = (f * traces + m) * value_size;
            const std::size_t donor_at = data_at + donor * channel_bytes + at;
            const std::size_t acceptor_at = data_at + acceptor * channel_bytes + at;
            const double d = value_at(bytes.data() + donor_at, type);
            const double a = value_at(bytes.data() + acceptor_at, type);
            if (!std::isfinite(d) || !std::isfinite(a))
                refuse("byte " + std::to_string(std::isfinite(d) ? acceptor_at : donor_at) + ": trace " +
                       std::to_string(m + 1) + ", frame " + std::to_string(f + 1) +
                       " has an intensity that is not a finite number");
            result[m].donor[f] = d;
            result[m].acceptor[f] = a;
            result[m].fret[f] = engine::fret_ratio(d, a);
        }
    }
    return result;
}

}  // namespace trace_io::detail
