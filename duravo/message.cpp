/*
 * Grows, resizes and trims the queue's message array with realloc, memset and memmove, which works
 * because a message is plain bytes. Reserve is the one place that allocates; the constructor,
 * SetSize and the header's Add calls all go through it.
 */
#include "duravo/message.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

CZMessageQueue::CZMessageQueue(int32_t capacity, int32_t growBy) : m_growBy(growBy > 0 ? growBy : 0)
{
    Reserve(capacity);
}

CZMessageQueue::~CZMessageQueue() { std::free(m_data); }

void CZMessageQueue::Reserve(int32_t size)
{
    if (size <= m_capacity)
        return;
    int32_t capacity = size; // the first block is exactly the size asked for
    if (m_capacity > 0) {
        int32_t grow = m_growBy;
        if (grow == 0)
            grow = std::clamp(m_count / 8, 4, 1024);
        capacity = std::max(size, m_capacity + grow);
    }
    auto* data = static_cast<message*>(std::realloc(m_data, size_t(capacity) * sizeof(message)));
    if (!data)
        throw std::bad_alloc();
    m_data = data;
    m_capacity = capacity;
}

void CZMessageQueue::SetSize(int32_t size)
{
    if (size <= 0) {
        std::free(m_data);
        m_data = nullptr;
        m_count = m_capacity = 0;
        return;
    }
    Reserve(size);
    if (size > m_count)
        std::memset(m_data + m_count, 0, size_t(size - m_count) * sizeof(message));
    m_count = size;
}

void CZMessageQueue::RemoveAt(int32_t index, int32_t count)
{
    if (index < 0 || count <= 0 || index >= m_count)
        return;
    // The count is clamped to the records that exist. With 10 records, RemoveAt(8, 5) removes 2.
    count = std::min(count, m_count - index);
    std::memmove(m_data + index, m_data + index + count, size_t(m_count - index - count) * sizeof(message));
    m_count -= count;
}
