#include "dsp/vector.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// realloc semantics shared by both vector kinds: on failure the old buffer and count
// stay as they were.
template <typename T>
bool ResizeBuffer(T*& data, int32_t& count, int32_t n) {
    if (n < 0) {
        return false;
    }
    if (data != nullptr && n == count) {
        return true;
    }
    if (n == 0) {
        std::free(data);
        data = nullptr;
        count = 0;
        return true;
    }
    void* grown = std::realloc(data, static_cast<size_t>(n) * sizeof(T));
    if (grown == nullptr) {
        return false;
    }
    data = static_cast<T*>(grown);
    count = n;
    return true;
}

}  // namespace

RealStorage::~RealStorage() {
    std::free(m_data);
    m_data = nullptr;
    m_count = 0;
}

RealVector::RealVector(const RealVector& other) : RealStorage() {
    if (Resize(other.m_count) && m_count > 0) {
        std::memcpy(m_data, other.m_data, static_cast<size_t>(m_count) * sizeof(float));
    }
}

RealVector& RealVector::operator=(const RealVector& other) {
    if (this != &other && Resize(other.m_count) && m_count > 0) {
        std::memcpy(m_data, other.m_data, static_cast<size_t>(m_count) * sizeof(float));
    }
    return *this;
}

RealVector::RealVector(RealVector&& other) noexcept : RealStorage() {
    std::swap(m_count, other.m_count);
    std::swap(m_data, other.m_data);
}

RealVector& RealVector::operator=(RealVector&& other) noexcept {
    std::swap(m_count, other.m_count);
    std::swap(m_data, other.m_data);
    return *this;
}

RealVector::~RealVector() = default;

bool RealVector::Resize(int32_t n) {
    return ResizeBuffer(m_data, m_count, n);
}

void RealVector::Fill(double value) {
    const float f = static_cast<float>(value);
    for (int32_t i = 0; i < m_count; ++i) {
        m_data[i] = f;
    }
}

ComplexStorage::~ComplexStorage() {
    std::free(m_data);
    m_data = nullptr;
    m_count = 0;
}

ComplexVector::ComplexVector(int32_t n) : ComplexStorage() {
    Resize(n);
}

ComplexVector::ComplexVector(const ComplexVector& other) : ComplexStorage() {
    if (Resize(other.m_count) && m_count > 0) {
        std::memcpy(m_data, other.m_data, static_cast<size_t>(m_count) * sizeof(ComplexFloat));
    }
}

ComplexVector& ComplexVector::operator=(const ComplexVector& other) {
    if (this != &other && Resize(other.m_count) && m_count > 0) {
        std::memcpy(m_data, other.m_data, static_cast<size_t>(m_count) * sizeof(ComplexFloat));
    }
    return *this;
}

ComplexVector::ComplexVector(ComplexVector&& other) noexcept : ComplexStorage() {
    std::swap(m_count, other.m_count);
    std::swap(m_data, other.m_data);
}

ComplexVector& ComplexVector::operator=(ComplexVector&& other) noexcept {
    std::swap(m_count, other.m_count);
    std::swap(m_data, other.m_data);
    return *this;
}

ComplexVector::~ComplexVector() = default;

bool ComplexVector::Resize(int32_t n) {
    return ResizeBuffer(m_data, m_count, n);
}
