// Sample vectors: growable arrays of 32-bit floats (frames, the analysis window) and of
// complex values made of two 32-bit floats (spectra).
//
// Both types have two levels: a storage base that owns the buffer, and the vector that
// adds the operations. The base's virtual destructor frees the buffer and resets the
// count; the vector's destructor only runs the base's.
#pragma once

#include <cstdint>

// One complex element: real part first, then imaginary part, 8 bytes. A buffer of 2n
// floats is a buffer of n of these.
struct ComplexFloat {
    float re;
    float im;
};
static_assert(sizeof(ComplexFloat) == 2 * sizeof(float), "complex elements must be packed");

// Owns count floats at data (null and 0 when empty).
class RealStorage {
  public:
    virtual ~RealStorage();

  protected:
    RealStorage() = default;
    RealStorage(const RealStorage&) = delete;
    RealStorage& operator=(const RealStorage&) = delete;

    int32_t m_count = 0;
    float* m_data = nullptr;
};

class RealVector : public RealStorage {
  public:
    RealVector() = default;
    // Copies are deep: two vectors never share a buffer.
    RealVector(const RealVector& other);
    RealVector& operator=(const RealVector& other);
    RealVector(RealVector&& other) noexcept;
    RealVector& operator=(RealVector&& other) noexcept;
    ~RealVector() override;

    // Allocates n floats, or reallocates keeping the first min(n, count) of them; nothing
    // happens when n equals the count. New elements are unspecified. Resize(0) frees the
    // buffer. False (and the vector unchanged) when n is negative or allocation fails.
    bool Resize(int32_t n);
    // Every element becomes value rounded to float.
    void Fill(double value);

    int32_t Count() const { return m_count; }
    float* Data() { return m_data; }
    const float* Data() const { return m_data; }
    float& operator[](int32_t i) { return m_data[i]; }
    const float& operator[](int32_t i) const { return m_data[i]; }
};

// Owns count complex elements at data (null and 0 when empty).
class ComplexStorage {
  public:
    virtual ~ComplexStorage();

  protected:
    ComplexStorage() = default;
    ComplexStorage(const ComplexStorage&) = delete;
    ComplexStorage& operator=(const ComplexStorage&) = delete;

    int32_t m_count = 0;
    ComplexFloat* m_data = nullptr;
};

class ComplexVector : public ComplexStorage {
  public:
    ComplexVector() = default;
    // n elements with unspecified contents (empty if allocation fails).
    explicit ComplexVector(int32_t n);
    // Same count, elements copied (empty if allocation fails).
    ComplexVector(const ComplexVector& other);
    // Resize to the other's count, then copy its elements. If the resize fails the vector
    // keeps its old contents.
    ComplexVector& operator=(const ComplexVector& other);
    ComplexVector(ComplexVector&& other) noexcept;
    ComplexVector& operator=(ComplexVector&& other) noexcept;
    ~ComplexVector() override;

    // As RealVector::Resize, with complex elements.
    bool Resize(int32_t n);

    int32_t Count() const { return m_count; }
    ComplexFloat* Data() { return m_data; }
    const ComplexFloat* Data() const { return m_data; }
    ComplexFloat& operator[](int32_t i) { return m_data[i]; }
    const ComplexFloat& operator[](int32_t i) const { return m_data[i]; }
};
