#include "secret_buffer.h"

#include <cstring>

SecretBuffer::~SecretBuffer()
{
    clear();
}

bool SecretBuffer::append(char c)
{
    if (m_size == capacity)
        return false;
    m_bytes[m_size++] = c;
    m_bytes[m_size] = '\0';
    return true;
}

void SecretBuffer::clear()
{
    // explicit_bzero is not removed by the optimiser the way a memset before destruction may be.
    explicit_bzero(m_bytes.data(), m_bytes.size());
    m_size = 0;
}

bool SecretBuffer::operator==(const SecretBuffer &other) const
{
    return m_size == other.m_size && std::memcmp(m_bytes.data(), other.m_bytes.data(), m_size) == 0;
}
