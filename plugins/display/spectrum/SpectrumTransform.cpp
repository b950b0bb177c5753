// The spectrum transform: the data model's split real transform, with the frequency N/2 scaled as one
// bin and the peak position written at element 0.
#include "SpectrumTransform.h"

#include "datamodel/curvefit/FrequencyAnalysis.h"

bool IsTransformLength(int n) { return n >= kSmallestTransform && n <= kLargestTransform && (n & (n - 1)) == 0; }

int ComplexFFT(double* buffer, int nn) {
    ::ComplexFFT(buffer, unsigned(nn));
    return 1;
}

int RealFFT(double* d, int n) {
    if (!d || !IsTransformLength(n)) return 0;
    AmplitudeSpectrum(d, unsigned(n));
    const int half = n / 2;
    // The shared split doubles the amplitude of frequency N/2 like the others; it has no mirror image.
    d[half + 1] *= 0.5;
    double best = 0;
    int position = 1;
    for (int e = 2; e <= half + 1; ++e)
        if (d[e] > best) {
            best = d[e];
            position = e;
        }
    d[0] = position;
    return 1;
}
