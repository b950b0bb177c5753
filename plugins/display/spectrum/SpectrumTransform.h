// The amplitude spectrum of a block of real samples, as the FFT display and the sound analyzer keep it:
// a SpectrumBuffer holds the samples at elements 1..N before RealFFT and, after it, the peak position at
// element 0 and the amplitudes of frequencies 0..N/2 at elements 1..N/2 + 1.
#pragma once

inline constexpr int kSpectrumElements = 4097;
inline constexpr int kSmallestTransform = 16;
inline constexpr int kLargestTransform = 4096;

struct SpectrumBuffer {
    double element[kSpectrumElements];
};

// True for the transform lengths the displays accept: a power of two from 16 to 4096.
bool IsTransformLength(int n);

// In-place radix-2 complex transform of nn complex points, interleaved at elements 1..2nn (the data
// model's transform, which the curve fit's frequency analysis uses too). Always 1.
int ComplexFFT(double* buffer, int nn);

// Transforms the N real samples at elements 1..N in place into amplitudes: element 1 = |X0| / N,
// elements 2..N/2 = 2|Xk| / N, element N/2 + 1 = |X(N/2)| / N (the frequency N/2 has no mirror image,
// so a signal alternating +A, -A gives A). Element 0 receives the element number of the largest
// amplitude among elements 2..N/2 + 1 (the lower of equal ones; 1 when they are all 0). 1 on success,
// 0 (buffer untouched) when N is not a transform length.
int RealFFT(double* buffer, int n);
