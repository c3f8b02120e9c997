#include "core/fft.h"

#include <fasttransforms.h>
#include <fftw3.h>

#include <map>
#include <mutex>
#include <vector>

namespace orbweave {

namespace {

static_assert(sizeof(Complex) == sizeof(fftw_complex) && alignof(Complex) == alignof(double),
              "a Complex is laid out as FFTW's pair of doubles");

// The forward and inverse plans of one size. Planning is not thread-safe in FFTW, so the
// plans are made under one lock; executing a plan on other arrays (fftw_execute_dft_*) is,
// so every thread runs the shared plans on its own arrays. The plans are made for
// unaligned arrays, so that they run straight on the vectors of the callers: a transform
// holds nothing besides its series and its spectrum.
struct Plans {
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};

// The plans of every size used, destroyed (with FFTW's own planning memory) when the
// process ends.
struct PlanCache {
    std::mutex lock;
    std::map<std::size_t, Plans> plans;
    PlanCache() = default;
    PlanCache(const PlanCache&) = delete;
    PlanCache& operator=(const PlanCache&) = delete;
    ~PlanCache() {
        for (auto& [n, p] : plans) {
            fftw_destroy_plan(p.forward);
            fftw_destroy_plan(p.inverse);
        }
        fftw_cleanup();
    }
};

const Plans& PlansFor(std::size_t n) {
    static PlanCache cache;
    const std::lock_guard<std::mutex> guard(cache.lock);
    auto found = cache.plans.find(n);
    if (found != cache.plans.end()) return found->second;
    const int size = static_cast<int>(n);
    // Planning with FFTW_ESTIMATE does not touch the arrays; they only give the shapes.
    std::vector<double> real(n);
    std::vector<Complex> spectrum(n / 2 + 1);
    auto* c = reinterpret_cast<fftw_complex*>(spectrum.data());
    Plans p;
    p.forward = fftw_plan_dft_r2c_1d(size, real.data(), c, FFTW_ESTIMATE | FFTW_UNALIGNED);
    p.inverse = fftw_plan_dft_c2r_1d(size, c, real.data(), FFTW_ESTIMATE | FFTW_UNALIGNED);
    return cache.plans.emplace(n, p).first->second;
}

} // namespace

TComplex1DArray FFTR1D(const TReal1DArray& a) {
    const std::size_t n = a.size();
    if (n == 0) return {};
    const Plans& plans = PlansFor(n);
    // The lower half straight into the result; the upper half mirrors it conjugated. An
    // out-of-place real transform leaves its input as it was.
    TComplex1DArray F(n);
    fftw_execute_dft_r2c(plans.forward, const_cast<double*>(a.data()),
                         reinterpret_cast<fftw_complex*>(F.data()));
    for (std::size_t k = n / 2 + 1; k < n; ++k) F[k] = {F[n - k].x, -F[n - k].y};
    return F;
}

void FFTR1DInto(const TReal1DArray& a, TComplex1DArray& F, std::size_t upto) {
    const std::size_t n = a.size();
    F.resize(n);
    if (n == 0) return;
    const Plans& plans = PlansFor(n);
    fftw_execute_dft_r2c(plans.forward, const_cast<double*>(a.data()),
                         reinterpret_cast<fftw_complex*>(F.data()));
    const std::size_t end = upto < n ? upto + 1 : n;
    for (std::size_t k = n / 2 + 1; k < end; ++k) F[k] = {F[n - k].x, -F[n - k].y};
}

TReal1DArray FFTR1DInverse(const TComplex1DArray& F) {
    const std::size_t n = F.size();
    if (n == 0) return {};
    const Plans& plans = PlansFor(n);
    // The inverse real transform overwrites its input: it works on a copy of the lower half.
    // The transform of a real series has real values at 0 and (for even N) at N/2.
    TComplex1DArray half(F.begin(), F.begin() + static_cast<std::ptrdiff_t>(n / 2 + 1));
    half[0].y = 0;
    if (n % 2 == 0) half[n / 2].y = 0;
    TReal1DArray a(n);
    fftw_execute_dft_c2r(plans.inverse, reinterpret_cast<fftw_complex*>(half.data()), a.data());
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
