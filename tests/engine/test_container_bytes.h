// Attachment containers written byte by byte, independently of the engine,
// so that tests can build sound ones and every kind of broken one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline std::string BigEndian32(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

struct RawEntry {
    RawEntry(std::string n, std::string d) : name(std::move(n)), data(std::move(d)) {}

    std::string name;
    std::string data;
    std::optional<int32_t> dataSize;    // default: data.size()
    std::optional<int32_t> nameLength;  // default: name.size()
};

struct RawContainer {
    std::string before;  // bytes in front of the magic
    int32_t format = 1;
    std::string sender = "dupont";  // padded with zeros to 64 bytes (cut beyond)
    std::string recipients;
    std::optional<int32_t> recipientsLength;
    std::vector<RawEntry> entries;
    std::optional<int32_t> count;  // default: entries.size()
    bool finalZero = true;

    // The 48-byte information block: zeros, "????" twice, the data size.
    static std::string InfoBlock(int32_t dataSize)
    {
        std::string block(48, '\0');
        block.replace(24, 8, "????????");
        block.replace(40, 4, BigEndian32(dataSize));
        return block;
    }

    std::string bytes() const
    {
        std::string out = before + "QORV-200" + BigEndian32(format);
        std::string field = sender.substr(0, 64);
        field.resize(64, '\0');
        out += field;
        out += BigEndian32(recipientsLength.value_or(static_cast<int32_t>(recipients.size())));
        out += recipients;
        out += BigEndian32(count.value_or(static_cast<int32_t>(entries.size())));
        for (const RawEntry &e : entries) {
            out += InfoBlock(e.dataSize.value_or(static_cast<int32_t>(e.data.size())));
            out += BigEndian32(e.nameLength.value_or(static_cast<int32_t>(e.name.size())));
            out += e.name;
            out += e.data;
        }
        if (finalZero)
            out += BigEndian32(0);
        return out;
    }
};

}  // namespace testsupport
