#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Direction of every SerialStream transfer: 1 store, 0 load. Set by the
// stream's constructor (store) and by the readers right before they load.
extern uint8_t g_SerialStoring;

// Growable byte buffer with one transfer operation for both directions: while
// storing, a transfer appends the caller's bytes; while loading, it copies the
// next bytes back into the caller's variable. A Serialize routine lists its
// fields once and serves both saving and restoring. In scene files the bytes
// travel as lower-case hexadecimal text in a CDATA section.
class SerialStream {
public:
    uint8_t* data = nullptr;
    int32_t size = 0;     // bytes stored
    int32_t capacity = 0; // bytes allocated; 0 until the first append
    int32_t readpos = 0;  // next byte to load

    // An empty stream; sets g_SerialStoring to 1.
    SerialStream();
    ~SerialStream();
    SerialStream(const SerialStream&) = delete;
    SerialStream& operator=(const SerialStream&) = delete;

    // Store: appends datasize bytes from p_data. Load: copies the next
    // datasize bytes into p_data when that many remain, otherwise leaves the
    // variable and readpos as they are. A negative size, a size that would
    // overflow the stream, or a null pointer with bytes to move is refused
    // (logged, nothing copied).
    SerialStream& TransferData(void* p_data, int datasize);
    SerialStream& TransferByte(void* p) { return TransferData(p, 1); }
    SerialStream& TransferDword(void* p) { return TransferData(p, 4); }

    // "<![CDATA[" + two lower-case hex digits per byte + "]]>", or "" when
    // the stream is empty.
    std::string ToCData() const;
    // Replaces the stored bytes with those the hexadecimal text spells (an
    // odd last digit is ignored). readpos is not changed (a fresh stream loads
    // from the first byte); capacity becomes the size of the new buffer.
    void FromHex(std::string_view text);
    void FromHex(const char* text) { FromHex(text ? std::string_view(text) : std::string_view()); }
};
