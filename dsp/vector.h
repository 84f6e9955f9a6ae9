// Sample vectors: growable arrays of 32-bit floats (frames, the analysis window) and of
// complex values made of two 32-bit floats (spectra), one template for both.
//
// Two levels: a storage base that owns the buffer, and the vector that adds the
// operations. The base's virtual destructor frees the buffer and resets the count; the
// vector's destructor only runs the base's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

// One complex element: real part first, then imaginary part, 8 bytes. A buffer of 2n
// floats is a buffer of n of these.
struct ComplexFloat {
    float re;
    float im;
};
static_assert(sizeof(ComplexFloat) == 2 * sizeof(float), "complex elements must be packed");

// Owns count elements at data (null and 0 when empty). The elements are plain bytes:
// moved with realloc and memcpy.
template <typename T>
class SampleStorage {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

  public:
    virtual ~SampleStorage() {
        std::free(m_data);
        m_data = nullptr;
        m_count = 0;
    }

  protected:
    SampleStorage() = default;
    SampleStorage(const SampleStorage&) = delete;
    SampleStorage& operator=(const SampleStorage&) = delete;

    int32_t m_count = 0;
    T* m_data = nullptr;
};

template <typename T>
class SampleVector : public SampleStorage<T> {
    using SampleStorage<T>::m_count;
    using SampleStorage<T>::m_data;

  public:
    SampleVector() = default;
    // n elements with unspecified contents (empty if allocation fails).
    explicit SampleVector(int32_t n) { Resize(n); }
    // Copies are deep: two vectors never share a buffer. Same count, elements copied
    // (empty if allocation fails).
    SampleVector(const SampleVector& other) { CopyFrom(other); }
    // Resize to the other's count, then copy its elements. If the resize fails the vector
    // keeps its old contents.
    SampleVector& operator=(const SampleVector& other) {
        if (this != &other) {
            CopyFrom(other);
        }
        return *this;
    }
    SampleVector(SampleVector&& other) noexcept { Swap(other); }
    SampleVector& operator=(SampleVector&& other) noexcept {
        Swap(other);
        return *this;
    }
    ~SampleVector() override = default;

    // Allocates n elements, or reallocates keeping the first min(n, count) of them; nothing
    // happens when n equals the count. New elements are unspecified. Resize(0) frees the
    // buffer. False (and the vector unchanged) when n is negative or allocation fails.
    bool Resize(int32_t n) {
        if (n < 0) {
            return false;
        }
        if (m_data != nullptr && n == m_count) {
            return true;
        }
        if (n == 0) {
            std::free(m_data);
            m_data = nullptr;
            m_count = 0;
            return true;
        }
        void* grown = std::realloc(m_data, static_cast<size_t>(n) * sizeof(T));
        if (grown == nullptr) {
            return false;
        }
        m_data = static_cast<T*>(grown);
        m_count = n;
        return true;
    }

    // Every element becomes value rounded to float (real vectors only; a member template,
    // so that the explicit instantiation of the complex vector leaves it out).
    template <typename U = T>
    requires std::is_same_v<U, float>
    void Fill(double value) {
        const float f = static_cast<float>(value);
        for (int32_t i = 0; i < m_count; ++i) {
            m_data[i] = f;
        }
    }

    int32_t Count() const { return m_count; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](int32_t i) { return m_data[i]; }
    const T& operator[](int32_t i) const { return m_data[i]; }

  private:
    void CopyFrom(const SampleVector& other) {
        if (Resize(other.m_count) && m_count > 0) {
            std::memcpy(m_data, other.m_data, static_cast<size_t>(m_count) * sizeof(T));
        }
    }
    void Swap(SampleVector& other) noexcept {
        std::swap(m_count, other.m_count);
        std::swap(m_data, other.m_data);
    }
};

// The names the rest of the program uses.
using RealVector = SampleVector<float>;
using ComplexVector = SampleVector<ComplexFloat>;
