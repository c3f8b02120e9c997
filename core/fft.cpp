#include "core/fft.h"

#include <fasttransforms.h>
#include <fftw3.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace orbweave {

namespace {

// FFTW memory, freed with fftw_free.
struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
using RealBuffer = std::unique_ptr<double, FftwFree>;
using ComplexBuffer = std::unique_ptr<fftw_complex, FftwFree>;

// The forward and inverse plans of one size. Planning is not thread-safe in FFTW, so the
// plans are made under one lock; executing a plan on other arrays (fftw_execute_dft_*)
// is, so every thread runs the shared plans on its own buffers. Buffers from fftw_malloc
// have the alignment the plans were made for.
struct Plans {
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};

const Plans& PlansFor(std::size_t n) {
    static std::mutex lock;
    static std::map<std::size_t, Plans> plans; // never freed: they live as long as the process
    const std::lock_guard<std::mutex> guard(lock);
    auto found = plans.find(n);
    if (found != plans.end()) return found->second;
    const int size = static_cast<int>(n);
    RealBuffer real(fftw_alloc_real(n));
    ComplexBuffer spectrum(fftw_alloc_complex(n / 2 + 1));
    Plans p;
    p.forward = fftw_plan_dft_r2c_1d(size, real.get(), spectrum.get(), FFTW_ESTIMATE);
    p.inverse = fftw_plan_dft_c2r_1d(size, spectrum.get(), real.get(), FFTW_ESTIMATE);
    return plans.emplace(n, p).first->second;
}

// Per-thread buffers, grown to the largest size the thread has transformed.
struct Buffers {
    std::size_t real_size = 0, complex_size = 0;
    RealBuffer real;
    ComplexBuffer spectrum;
    void Reserve(std::size_t n) {
        if (n > real_size) {
            real.reset(fftw_alloc_real(n));
            real_size = n;
        }
        if (n / 2 + 1 > complex_size) {
            spectrum.reset(fftw_alloc_complex(n / 2 + 1));
            complex_size = n / 2 + 1;
        }
    }
};

Buffers& ThreadBuffers(std::size_t n) {
    thread_local Buffers buffers;
    buffers.Reserve(n);
    return buffers;
}

} // namespace

TComplex1DArray FFTR1D(const TReal1DArray& a) {
    const std::size_t n = a.size();
    if (n == 0) return {};
    const Plans& plans = PlansFor(n);
    Buffers& b = ThreadBuffers(n);
    std::copy(a.begin(), a.end(), b.real.get());
    fftw_execute_dft_r2c(plans.forward, b.real.get(), b.spectrum.get());
    TComplex1DArray F(n);
    const fftw_complex* s = b.spectrum.get();
    for (std::size_t k = 0; k <= n / 2; ++k) F[k] = {s[k][0], s[k][1]};
    for (std::size_t k = n / 2 + 1; k < n; ++k) F[k] = {F[n - k].x, -F[n - k].y};
    return F;
}

TReal1DArray FFTR1DInverse(const TComplex1DArray& F) {
    const std::size_t n = F.size();
    if (n == 0) return {};
    const Plans& plans = PlansFor(n);
    Buffers& b = ThreadBuffers(n);
    fftw_complex* s = b.spectrum.get();
    for (std::size_t k = 0; k <= n / 2; ++k) {
        s[k][0] = F[k].x;
        s[k][1] = F[k].y;
    }
    // The transform of a real series has real values at 0 and (for even N) at N/2.
    s[0][1] = 0;
    if (n % 2 == 0) s[n / 2][1] = 0;
    fftw_execute_dft_c2r(plans.inverse, s, b.real.get());
    TReal1DArray a(b.real.get(), b.real.get() + n);
    const double scale = 1.0 / static_cast<double>(n);
    for (double& v : a) v *= scale;
    return a;
}

TComplex1DArray FFTR1DReference(const TReal1DArray& a) {
    if (a.empty()) return {};
    alglib::real_1d_array in;
    in.setcontent(static_cast<alglib::ae_int_t>(a.size()), a.data());
    alglib::complex_1d_array out;
    alglib::fftr1d(in, out);
    TComplex1DArray F(a.size());
    for (std::size_t k = 0; k < F.size(); ++k) {
        const alglib::complex& c = out[static_cast<alglib::ae_int_t>(k)];
        F[k] = {c.x, c.y};
    }
    return F;
}

TReal1DArray FFTR1DInverseReference(const TComplex1DArray& F) {
    if (F.empty()) return {};
    alglib::complex_1d_array in;
    in.setlength(static_cast<alglib::ae_int_t>(F.size()));
    for (std::size_t k = 0; k < F.size(); ++k)
        in[static_cast<alglib::ae_int_t>(k)] = alglib::complex(F[k].x, F[k].y);
    alglib::real_1d_array out;
    alglib::fftr1dinv(in, static_cast<alglib::ae_int_t>(F.size()), out);
    return TReal1DArray(out.getcontent(), out.getcontent() + out.length());
}

} // namespace orbweave
