/*
 * Keeps a growable byte buffer whose one TransferData call either appends the caller's bytes or
 * copies the next ones back out. Which of the two it does comes from the global g_SerialStoring,
 * not from the stream. Building any stream sets that global to storing, so a loader must set it to
 * 0 after its stream exists and before its transfers. ToCData spells the stored bytes as
 * lower-case hex inside CDATA, and FromHex rebuilds the buffer from such text.
 */
#include "core/serial_stream.h"

#include "core/log.h"

#include <cstring>
#include <new>

uint8_t g_SerialStoring = 1;

// Every new stream switches the shared direction back to storing, even for another stream that is
// part-way through a load.
SerialStream::SerialStream() { g_SerialStoring = 1; }

SerialStream::~SerialStream() { delete[] data; }

SerialStream& SerialStream::TransferData(void* p_data, int datasize)
{
    if (datasize < 0) {
        WriteLogParams("SerialStream: refused a transfer of %d bytes", datasize);
        return *this;
    }
    if (datasize == 0)
        return *this;
    if (p_data == nullptr) {
        WriteLogParams("SerialStream: refused a transfer of %d bytes from no address", datasize);
        return *this;
    }

    if (g_SerialStoring == 1) {
        // Summed in 64 bits so that a size near INT32_MAX plus datasize cannot wrap before the
        // check.
        const int64_t needed = int64_t(size) + datasize;
        if (needed > INT32_MAX) {
            WriteLogParams("SerialStream: refused a transfer of %d bytes (stream full)", datasize);
            return *this;
        }
        if (needed > capacity) {
            // Starts at 1024 and doubles. With size 1000, capacity 1024 and 100 more bytes, needed
            // is 1100 and the buffer becomes 2048.
            int64_t newCapacity = capacity == 0 ? 1024 : capacity;
            while (newCapacity < needed)
                newCapacity *= 2;
            // Doubling can overshoot to 2^31. needed is at most INT32_MAX, so the capped size
            // still holds it.
            if (newCapacity > INT32_MAX)
                newCapacity = INT32_MAX;
            uint8_t* buffer = new (std::nothrow) uint8_t[size_t(newCapacity)];
            if (buffer == nullptr) {
                WriteLogParams("SerialStream: out of memory for %lld bytes", (long long)newCapacity);
                return *this;
            }
            if (size > 0)
                std::memcpy(buffer, data, size_t(size));
            delete[] data;
            data = buffer;
            capacity = int32_t(newCapacity);
        }
        std::memcpy(data + size, p_data, size_t(datasize));
        size += datasize;
    } else {
        // A stream that ends early leaves the remaining fields as they are.
        if (int64_t(readpos) + datasize <= size) {
            std::memcpy(p_data, data + readpos, size_t(datasize));
            readpos += datasize;
        }
    }
    return *this;
}

std::string SerialStream::ToCData() const
{
    if (size <= 0)
        return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size_t(size) * 2 + 12);
    out += "<![CDATA[";
    for (int32_t i = 0; i < size; ++i) {
        // The high nibble is written first: byte 0xA7 gives "a7".
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    out += "]]>";
    return out;
}

namespace {

// "0".."9" and "a".."f"; other characters give meaningless values.
int HexValue(char c)
{
    return c < 'a' ? c - '0' : c - 'a' + 10;
}

} // namespace

void SerialStream::FromHex(std::string_view text)
{
    delete[] data;
    data = nullptr;
    size = 0;
    // capacity always describes the buffer actually held, so a later store
    // into a stream filled from text grows it instead of writing past it.
    capacity = 0;
    const size_t bytes = text.size() / 2;
    if (bytes == 0)
        return;
    if (bytes > size_t(INT32_MAX)) {
        WriteLog("SerialStream: hexadecimal text too long");
        return;
    }
    data = new uint8_t[bytes];
    for (size_t i = 0; i < bytes; ++i)
        data[i] = uint8_t(16 * HexValue(text[2 * i]) + HexValue(text[2 * i + 1]));
    size = int32_t(bytes);
    capacity = size;
}
