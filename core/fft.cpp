#include "core/fft.h"

#include <fasttransforms.h>

namespace orbweave {

TComplex1DArray FFTR1D(const TReal1DArray& a) {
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

TReal1DArray FFTR1DInverse(const TComplex1DArray& F) {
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
