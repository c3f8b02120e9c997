#include "core/formula.h"

#include "core/errors.h"
#include "core/number_format.h"
#include "core/random.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace orbweave {

namespace formula_detail {

// Instructions of the postfix program. Leaves push a value, binary operators replace the
// two top values by one, functions replace the top value.
enum class Op : std::uint8_t {
    // leaves
    Const,
    VarX,
    VarY,
    VarZ,
    Sr,
    SrDeg,
    BadNumber, // a text that is not a number: 0 and the error indication
    TooDeep,   // nesting beyond kMaxFormulaDepth: raises when reached
    // binary operators, in the order the splitter tries them
    PowTen, // a e b
    Add,
    Sub,
    Mul,
    Div,
    Pow,
    Mod,
    IntDiv,
    // functions of one argument
    Rect,
    SinDeg,
    CosDeg,
    TanDeg,
    Sin,
    Cos,
    Tan,
    Rnd,
    Frc,
    Abs,
    Sqrt,
    Exp,
    Int,
    Rand,
    ArcTanDeg,
    ArcSinDeg,
    ArcCosDeg,
    ArcTan,
    ArcSin,
    ArcCos,
    Ln,
    Lg,
    Lb,
    Fak,
};

} // namespace formula_detail

using formula_detail::Instr;
using formula_detail::Op;

namespace {

thread_local bool t_error_indication = false;

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

constexpr const char* kOverflow = "Floating point overflow";
constexpr const char* kInvalid = "Invalid floating point operation";
constexpr const char* kZeroDivide = "Floating point division by zero";
constexpr const char* kIntZeroDivide = "Division by zero";
constexpr const char* kIntOverflow = "Integer overflow";
constexpr const char* kTooDeep = "formula nested too deeply";

// Operator characters in the order the splitter tries them, with their instructions.
constexpr std::array<char, 8> kOperatorChars = {'e', '+', '-', '*', '/', '^', '%', '|'};
constexpr std::array<Op, 8> kOperatorOps = {Op::PowTen, Op::Add, Op::Sub, Op::Mul,
                                            Op::Div,    Op::Pow, Op::Mod, Op::IntDiv};

// The names recognised at the start of a piece, in the order they are tried. Constants
// ignore the rest of the piece; functions evaluate it as their argument.
struct Name {
    std::string_view text;
    Op op;
    bool constant;
};
constexpr std::array<Name, 26> kNames = {{
    {"si_", Op::SinDeg, false},
    {"co_", Op::CosDeg, false},
    {"pi", Op::Const, true},
    {"sr_", Op::SrDeg, true},
    {"sr", Op::Sr, true},
    {"ta_", Op::TanDeg, false},
    {"sin", Op::Sin, false},
    {"cos", Op::Cos, false},
    {"tan", Op::Tan, false},
    {"rnd", Op::Rnd, false},
    {"frc", Op::Frc, false},
    {"abs", Op::Abs, false},
    {"sqrt", Op::Sqrt, false},
    {"exp", Op::Exp, false},
    {"int", Op::Int, false},
    {"rand", Op::Rand, false},
    {"arcta_", Op::ArcTanDeg, false},
    {"arcsi_", Op::ArcSinDeg, false},
    {"arcco_", Op::ArcCosDeg, false},
    {"arctan", Op::ArcTan, false},
    {"arcsin", Op::ArcSin, false},
    {"arccos", Op::ArcCos, false},
    {"ln", Op::Ln, false},
    {"lg", Op::Lg, false},
    {"lb", Op::Lb, false},
    {"fak", Op::Fak, false},
}};

// A piece without an operator split that names something: a variable, a constant, or a
// function whose argument is the rest of the piece from `argument` on. No match: the
// piece is a number literal (or text that fails as one).
struct NameMatch {
    Op op;
    double value;
    bool function;
    std::size_t argument;
};
std::optional<NameMatch> MatchName(std::string_view piece) {
    if (piece == "x") return NameMatch{Op::VarX, 0, false, 0};
    if (piece == "y") return NameMatch{Op::VarY, 0, false, 0};
    if (piece == "z") return NameMatch{Op::VarZ, 0, false, 0};
    for (const Name& name : kNames) {
        if (!piece.starts_with(name.text)) continue;
        if (name.op == Op::Const) return NameMatch{Op::Const, kPi, false, 0};
        return NameMatch{name.op, 0, !name.constant, name.text.size()};
    }
    return std::nullopt;
}

bool IsBinary(Op op) {
    return op >= Op::PowTen && op <= Op::IntDiv;
}
bool IsFunction(Op op) {
    return op >= Op::Rect;
}

// --- the operations, shared by the compiled form and the text reader --------------------

// An unguarded operation whose result is not finite ends the evaluation.
[[noreturn]] void RaiseNonFinite(double r) {
    throw MathError(std::isnan(r) ? kInvalid : kOverflow);
}

inline double Checked(double r) {
    if (std::isfinite(r)) [[likely]]
        return r;
    RaiseNonFinite(r);
}

// A guarded operation that failed counts as 0 and leaves the error indication set.
inline double Fault() {
    t_error_indication = true;
    return 0;
}

inline double Guarded(double r) {
    return std::isfinite(r) ? r : Fault();
}

// Power by the whole-exponent rules, else exp(b ln a); guarded.
double Power(double a, double b) {
    if (b == 0) return 1;
    if (a == 0 && b > 0) return 0;
    const double magnitude = std::fabs(b);
    const double shifted = magnitude + 1e-18;
    if (shifted - std::trunc(shifted) < 2e-18 && magnitude <= 2147483647.0) {
        const std::int64_t n = RoundHalfEven(b);
        std::int64_t m = n < 0 ? -n : n;
        double base = a;
        double result = 1;
        // Repeated squaring; any overflow on the way is a fault of the whole power.
        while (m > 0) {
            while ((m & 1) == 0) {
                base *= base;
                m >>= 1;
                if (!std::isfinite(base)) return Fault();
            }
            result *= base;
            --m;
            if (!std::isfinite(result)) return Fault();
        }
        if (n < 0) {
            if (result == 0) return Fault();
            return Guarded(1 / result);
        }
        return result;
    }
    if (!(a > 0)) return Fault();
    return Guarded(std::exp(b * std::log(a)));
}

// Factorial over the reals, v (v-1) (v-2) ... down to the first factor at most 1. The
// product is formed from the innermost factor outwards, as v * fak(v - 1) does. Above 200
// the product certainly overflows (it exceeds 200!), which is raised without forming it.
double Factorial(double v) {
    if (std::isnan(v)) RaiseNonFinite(v);
    if (v <= 1) return 1;
    if (v > 200) throw MathError(kOverflow);
    std::array<double, 200> factors;
    std::size_t count = 0;
    for (double t = v; t > 1; t -= 1) factors[count++] = t;
    double result = 1;
    while (count > 0) result = Checked(factors[--count] * result);
    return result;
}

double Logarithm(double v, double divisor) {
    if (v < 1e-15) return Fault();
    return Checked(std::log(v) / divisor);
}

// Two-argument arctangent forms of arcsine and arccosine; |v| > 1 is a fault.
double ArcSine(double v) {
    const double c = 1 - v * v;
    if (!(c >= 0)) return Fault();
    return Guarded(std::atan2(v, std::sqrt(c)));
}

double ArcCosine(double v) {
    const double c = 1 - v * v;
    if (!(c >= 0)) return Fault();
    return Guarded(std::atan2(std::sqrt(c), v));
}

double Tangent(double radians) {
    const double c = std::cos(radians);
    if (c == 0) return Fault();
    return Guarded(std::sin(radians) / c);
}

double Binary(Op op, double a, double b) {
    switch (op) {
    case Op::PowTen:
        return Checked(a * Checked(std::pow(10.0, b)));
    case Op::Add:
        return Checked(a + b);
    case Op::Sub:
        return Checked(a - b);
    case Op::Mul:
        return Checked(a * b);
    case Op::Div:
        if (b == 0) return Fault();
        return Guarded(a / b);
    case Op::Pow:
        return Power(a, b);
    case Op::Mod: {
        const std::int64_t ia = RoundHalfEven(a);
        const std::int64_t ib = RoundHalfEven(b);
        if (ib == 0) throw MathError(kIntZeroDivide);
        if (ib == -1) return 0; // also for the lowest integer, whose quotient overflows
        return static_cast<double>(ia % ib);
    }
    case Op::IntDiv: {
        const std::int64_t ia = RoundHalfEven(a);
        const std::int64_t ib = RoundHalfEven(b);
        if (ib == 0) throw MathError(kIntZeroDivide);
        if (ib == -1 && ia == std::numeric_limits<std::int64_t>::min())
            throw MathError(kIntOverflow);
        return static_cast<double>(ia / ib);
    }
    default:
        break;
    }
    throw MathError(kInvalid);
}

double Function(Op op, double v) {
    switch (op) {
    case Op::Rect:
        return v >= 0.5 ? 1 : 0;
    case Op::SinDeg:
        return Checked(std::sin(v * kDegToRad));
    case Op::CosDeg:
        return Checked(std::cos(v * kDegToRad));
    case Op::TanDeg:
        return Tangent(v * kDegToRad);
    case Op::Sin:
        return Checked(std::sin(v));
    case Op::Cos:
        return Checked(std::cos(v));
    case Op::Tan:
        return Tangent(v);
    case Op::Rnd:
        return static_cast<double>(RoundHalfEven(v));
    case Op::Frc:
        return Checked(v - std::trunc(v));
    case Op::Abs:
        return Checked(std::fabs(v));
    case Op::Sqrt:
        if (v < 0) return Fault();
        return Guarded(std::sqrt(v));
    case Op::Exp:
        return Checked(std::exp(v));
    case Op::Int: {
        double t = std::trunc(v);
        if (t > v) t -= 1;
        return Checked(t);
    }
    case Op::Rand:
        return static_cast<double>(RandomInteger(RoundHalfEven(v)));
    case Op::ArcTanDeg:
        return Guarded(std::atan(v) * kRadToDeg);
    case Op::ArcSinDeg:
        return Guarded(ArcSine(v) * kRadToDeg);
    case Op::ArcCosDeg:
        return Guarded(ArcCosine(v) * kRadToDeg);
    case Op::ArcTan:
        return Guarded(std::atan(v));
    case Op::ArcSin:
        return ArcSine(v);
    case Op::ArcCos:
        return ArcCosine(v);
    case Op::Ln:
        return Logarithm(v, 1);
    case Op::Lg:
        return Logarithm(v, std::log(10.0));
    case Op::Lb:
        return Logarithm(v, std::log(2.0));
    case Op::Fak:
        return Factorial(v);
    default:
        break;
    }
    throw MathError(kInvalid);
}

double SrDegrees(std::int32_t SR) {
    if (SR == 0) throw MathError(kZeroDivide);
    return 360.0 / SR;
}

// --- text preparation -----------------------------------------------------------------

// Lower-cases ASCII letters and replaces every "--" (left to right, not overlapping) by
// "+".
std::string PrepareText(std::string_view formula) {
    std::string out;
    out.reserve(formula.size());
    for (std::size_t i = 0; i < formula.size(); ++i) {
        char c = formula[i];
        if (c == '-' && i + 1 < formula.size() && formula[i + 1] == '-') {
            out.push_back('+');
            ++i;
            continue;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out.push_back(c);
    }
    return out;
}

inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Whether the "e" at position i of the piece s begins the name "exp" (and so is no split
// point).
inline bool BeginsExp(std::string_view s, std::size_t i) {
    return i + 2 < s.size() && s[i + 1] == 'x' && s[i + 2] == 'p';
}

// What the step does with one piece, decided without going into its pieces. The text
// reader recurses; keeping the decision out of its recursive function keeps each level's
// stack frame small, so that kMaxFormulaDepth levels fit a worker thread's stack (also
// with sanitizers). The compiler walks a work list and needs no stack at all.
enum class StepKind : std::uint8_t {
    kLeaf,   // op is a leaf instruction (value for Const)
    kUnwrap, // evaluate the first piece: parentheses dropped
    kUnary,  // op applied to the first piece
    kBinary, // op applied to the first and the second piece
};

// A leaf's value; raises or sets the error indication as the leaf requires.
inline double LeafValue(Op op, double value, double x, double y, double z, std::int32_t SR) {
    switch (op) {
    case Op::Const:
        return value;
    case Op::VarX:
        return x;
    case Op::VarY:
        return y;
    case Op::VarZ:
        return z;
    case Op::Sr:
        return SR;
    case Op::SrDeg:
        return SrDegrees(SR);
    case Op::BadNumber:
        return Fault();
    default:
        throw MathError(kTooDeep);
    }
}

// --- evaluation reading the text -------------------------------------------------------

class TextEvaluator {
public:
    TextEvaluator(double x, double y, double z, std::int32_t SR) : x_(x), y_(y), z_(z), sr_(SR) {}

    double Step(std::string_view piece, int depth) {
        if (depth > kMaxFormulaDepth) throw MathError(kTooDeep);
        const std::size_t held = with_zero_.size();
        const Decision d = Decide(piece);
        double result = 0;
        switch (d.kind) {
        case StepKind::kLeaf:
            result = LeafValue(d.op, d.value, x_, y_, z_, sr_);
            break;
        case StepKind::kUnwrap:
            result = Step(d.first, depth + 1);
            break;
        case StepKind::kUnary:
            result = Function(d.op, Step(d.first, depth + 1));
            break;
        case StepKind::kBinary: {
            const double a = Step(d.first, depth + 1);
            const double b = Step(d.second, depth + 1);
            result = Binary(d.op, a, b);
            break;
        }
        }
        // A text that got a "0" in front is no longer needed once its pieces are done.
        while (with_zero_.size() > held) with_zero_.pop_back();
        return result;
    }

private:
    struct Decision {
        StepKind kind;
        Op op;
        double value;
        std::string_view first, second;
    };

    static Decision Leaf(Op op, double value = 0) { return {StepKind::kLeaf, op, value, {}, {}}; }

    [[gnu::noinline]] Decision Decide(std::string_view piece) {
        piece = TrimBlanks(piece);
        if (piece.empty()) return Leaf(Op::Const, 0);
        if (piece.front() == '-') {
            std::string& text = with_zero_.emplace_back();
            text.reserve(piece.size() + 1);
            text.push_back('0');
            text.append(piece);
            piece = text;
        }
        if (piece.starts_with("rect")) return {StepKind::kUnary, Op::Rect, 0, piece.substr(4), {}};
        for (std::size_t k = 0; k < kOperatorChars.size(); ++k) {
            const std::size_t at = FindSplit(piece, kOperatorChars[k]);
            if (at == std::string_view::npos) continue;
            return {StepKind::kBinary, kOperatorOps[k], 0, piece.substr(0, at),
                    piece.substr(at + 1)};
        }
        if (piece.front() == '(') {
            const std::string_view inner =
                piece.size() >= 2 ? piece.substr(1, piece.size() - 2) : std::string_view();
            return {StepKind::kUnwrap, Op::Const, 0, inner, {}};
        }
        if (const auto m = MatchName(piece)) {
            if (!m->function) return Leaf(m->op, m->value);
            return {StepKind::kUnary, m->op, 0, piece.substr(m->argument), {}};
        }
        double value;
        if (TryStrToFloat(piece, value)) return Leaf(Op::Const, value);
        return Leaf(Op::BadNumber);
    }

    // The rightmost position of op outside parentheses, scanning from the right with a
    // depth raised by "(" and lowered by ")".
    static std::size_t FindSplit(std::string_view s, char op) {
        std::ptrdiff_t level = 0;
        for (std::size_t i = s.size(); i-- > 0;) {
            const char c = s[i];
            if (c == '(') {
                ++level;
            } else if (c == ')') {
                --level;
            } else if (c == op && level == 0) {
                if (op == 'e' && BeginsExp(s, i)) continue;
                return i;
            }
        }
        return std::string_view::npos;
    }

    double x_, y_, z_;
    std::int32_t sr_;
    // Texts with the "0" put in front of a leading "-", alive while their pieces are
    // evaluated (a deque keeps them in place as more are added).
    std::deque<std::string> with_zero_;
};

// --- compilation ----------------------------------------------------------------------

// Builds the postfix program by the same step as TextEvaluator, on pieces given as ranges
// of the prepared text. Split points are found through an index instead of a
// scan, so long formulas compile in n log n: for each operator the positions sorted by
// their parenthesis level, where the level of position i is the count of "(" minus the
// count of ")" before it. A position p inside the piece [b, e) is at depth 0 seen from
// the piece's right end exactly when its level equals the level at e.
class Compiler {
public:
    explicit Compiler(std::string_view formula) : text_(PrepareText(formula)) {
        const std::size_t n = text_.size();
        level_.resize(n + 1);
        std::int64_t level = 0;
        for (std::size_t i = 0; i < n; ++i) {
            level_[i] = level;
            const char c = text_[i];
            if (c == '(') {
                ++level;
            } else if (c == ')') {
                --level;
            } else {
                for (std::size_t k = 0; k < kOperatorChars.size(); ++k) {
                    if (c != kOperatorChars[k]) continue;
                    // An "e" followed by "xp" in the whole text is a split point only when
                    // the piece ends before the "p"; those cases are checked directly.
                    if (k == 0 && BeginsExp(text_, i)) break;
                    positions_[k].push_back({level, i});
                    break;
                }
            }
        }
        level_[n] = level;
        for (auto& list : positions_) std::sort(list.begin(), list.end());
    }

    // Walks the pieces with a work list instead of recursion, so compiling needs no
    // stack however deep the text nests. Tasks are taken from the back: a split pushes
    // its operator, then the right piece, then the left, so the program comes out in
    // evaluation order (left operand, right operand, operator).
    void Compile() {
        struct Task {
            std::size_t b, e;
            int depth; // 0: emit op
            bool zero;
            Op op;
        };
        std::vector<Task> work;
        work.push_back({0, text_.size(), 1, false, Op::Const});
        while (!work.empty()) {
            const Task t = work.back();
            work.pop_back();
            if (t.depth == 0) {
                Emit(t.op);
                continue;
            }
            if (t.depth > kMaxFormulaDepth) {
                Emit(Op::TooDeep);
                continue;
            }
            const Decision d = Decide(t.b, t.e, t.zero);
            const int next = t.depth + 1;
            switch (d.kind) {
            case StepKind::kLeaf:
                Emit(d.op);
                code_.back().value = d.value;
                break;
            case StepKind::kUnwrap:
                work.push_back({d.b1, d.e1, next, false, Op::Const});
                break;
            case StepKind::kUnary:
                work.push_back({0, 0, 0, false, d.op});
                work.push_back({d.b1, d.e1, next, false, Op::Const});
                break;
            case StepKind::kBinary:
                work.push_back({0, 0, 0, false, d.op});
                work.push_back({d.b2, d.e2, next, false, Op::Const});
                work.push_back({d.b1, d.e1, next, d.zero_first, Op::Const});
                break;
            }
        }
    }

    std::vector<Instr> TakeCode() { return std::move(code_); }
    std::size_t StackSize() const { return max_stack_; }

private:
    // A piece is text_[b, e), with "0" in front when zero is set.
    struct Decision {
        StepKind kind;
        Op op;
        bool zero_first; // the first piece keeps the "0" in front
        double value;
        std::size_t b1, e1, b2, e2;
    };

    static Decision Leaf(Op op, double value = 0) {
        return {StepKind::kLeaf, op, false, value, 0, 0, 0, 0};
    }

    Decision Decide(std::size_t b, std::size_t e, bool zero) const {
        if (!zero)
            while (b < e && IsBlank(text_[b])) ++b;
        while (e > b && IsBlank(text_[e - 1])) --e;
        if (!zero && b == e) return Leaf(Op::Const, 0);
        if (!zero && text_[b] == '-') zero = true;
        const std::string_view piece(text_.data() + b, e - b);
        if (!zero && piece.starts_with("rect"))
            return {StepKind::kUnary, Op::Rect, false, 0, b + 4, e, 0, 0};
        for (std::size_t k = 0; k < kOperatorChars.size(); ++k) {
            const std::size_t at = FindSplit(k, b, e);
            if (at == std::string_view::npos) continue;
            return {StepKind::kBinary, kOperatorOps[k], zero, 0, b, at, at + 1, e};
        }
        if (!zero) {
            if (piece.front() == '(')
                return {StepKind::kUnwrap,      Op::Const, false, 0, b + 1,
                        std::max(b + 1, e - 1), 0,         0};
            if (const auto m = MatchName(piece)) {
                if (!m->function) return Leaf(m->op, m->value);
                return {StepKind::kUnary, m->op, false, 0, b + m->argument, e, 0, 0};
            }
        }
        double value;
        bool ok;
        if (zero) {
            std::string with_zero;
            with_zero.reserve(piece.size() + 1);
            with_zero.push_back('0');
            with_zero.append(piece);
            ok = TryStrToFloat(with_zero, value);
        } else {
            ok = TryStrToFloat(piece, value);
        }
        return ok ? Leaf(Op::Const, value) : Leaf(Op::BadNumber);
    }

    struct Position {
        std::int64_t level;
        std::size_t pos;
        bool operator<(const Position& o) const {
            return level != o.level ? level < o.level : pos < o.pos;
        }
    };

    // The rightmost position in [b, e) of operator k at depth 0, or npos.
    std::size_t FindSplit(std::size_t k, std::size_t b, std::size_t e) const {
        const std::int64_t level = level_[e];
        std::size_t limit = e;
        if (k == 0) {
            // The last two characters of a piece cannot begin "exp" inside it.
            for (std::size_t back = 1; back <= 2 && e >= b + back; ++back) {
                const std::size_t p = e - back;
                if (text_[p] == 'e' && level_[p] == level) return p;
            }
            limit = e >= b + 2 ? e - 2 : b;
        }
        const auto& list = positions_[k];
        auto it = std::lower_bound(list.begin(), list.end(), Position{level, limit});
        if (it == list.begin()) return std::string_view::npos;
        --it;
        if (it->level != level || it->pos < b) return std::string_view::npos;
        return it->pos;
    }

    void Emit(Op op) {
        code_.push_back({op, 0});
        if (IsBinary(op)) {
            --stack_;
        } else if (!IsFunction(op)) {
            ++stack_;
            max_stack_ = std::max(max_stack_, stack_);
        }
    }

    std::string text_;
    std::vector<std::int64_t> level_;
    std::array<std::vector<Position>, kOperatorChars.size()> positions_;
    std::vector<Instr> code_;
    std::size_t stack_ = 0;
    std::size_t max_stack_ = 0;
};

// --- the per-thread cache ---------------------------------------------------------------

// A few recently used formulas per thread; formulas longer than kMaxCachedLength are
// compiled at each call instead of being kept.
constexpr std::size_t kCacheSlots = 16;
constexpr std::size_t kMaxCachedLength = 4096;

struct CacheSlot {
    std::string text;
    std::size_t hash = 0;
    std::uint64_t last_use = 0;
    std::unique_ptr<CompiledFormula> form;
};

struct FormulaCache {
    std::array<CacheSlot, kCacheSlots> slots;
    std::uint64_t clock = 0;
    CacheSlot* last = nullptr; // the slot of the previous call

    const CompiledFormula* Find(std::string_view text) {
        // A formula is mostly evaluated many times in a row: try the last one first.
        if (last != nullptr && last->text == text) return last->form.get();
        if (text.size() > kMaxCachedLength) return nullptr;
        const std::size_t hash = std::hash<std::string_view>{}(text);
        CacheSlot* oldest = &slots[0];
        for (CacheSlot& slot : slots) {
            if (slot.form && slot.hash == hash && slot.text == text) {
                slot.last_use = ++clock;
                last = &slot;
                return slot.form.get();
            }
            if (slot.last_use < oldest->last_use) oldest = &slot;
        }
        oldest->form = std::make_unique<CompiledFormula>(text);
        oldest->text.assign(text);
        oldest->hash = hash;
        oldest->last_use = ++clock;
        last = oldest;
        return oldest->form.get();
    }
};

thread_local FormulaCache t_cache;

} // namespace

// --- public interface -------------------------------------------------------------------

CompiledFormula::CompiledFormula(std::string_view text) {
    Compiler compiler(text);
    compiler.Compile();
    code_ = compiler.TakeCode();
    stack_size_ = compiler.StackSize();
}

double CompiledFormula::Evaluate(double x, double y, double z, std::int32_t SR) const {
    t_error_indication = false;
    std::array<double, 32> local{};
    std::vector<double> heap;
    double* stack = local.data();
    if (stack_size_ > local.size()) {
        heap.resize(stack_size_);
        stack = heap.data();
    }
    std::size_t top = 0;
    for (const Instr& in : code_) {
        const Op op = in.op;
        if (IsBinary(op)) {
            --top;
            stack[top - 1] = Binary(op, stack[top - 1], stack[top]);
        } else if (IsFunction(op)) {
            stack[top - 1] = Function(op, stack[top - 1]);
        } else {
            stack[top++] = LeafValue(op, in.value, x, y, z, SR);
        }
    }
    return stack[0];
}

double EvaluateFormula(std::string_view formula, double x, double y, double z, std::int32_t SR) {
    if (const CompiledFormula* form = t_cache.Find(formula)) return form->Evaluate(x, y, z, SR);
    return CompiledFormula(formula).Evaluate(x, y, z, SR);
}

double EvaluateFormulaText(std::string_view formula, double x, double y, double z,
                           std::int32_t SR) {
    t_error_indication = false;
    const std::string text = PrepareText(formula);
    return TextEvaluator(x, y, z, SR).Step(text, 1);
}

bool IsFormulaValid(std::string_view formula) {
    try {
        EvaluateFormula(formula, 0, 0, 0, 1);
    } catch (const OrbError&) {
        return false;
    }
    return !t_error_indication;
}

bool FormulaErrorIndication() {
    return t_error_indication;
}

std::string FormulaOperand(double v) {
    // Plain digits, never an exponent: "e" is the formula's power-of-ten operator, which
    // computes a × 10^b and so loses the last bit, underflows ("5e-324" gives 0) or
    // overflows near the ends of the double range. The longest text (the smallest
    // subnormal) has 327 characters.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    std::replace(s.begin(), s.end(), '.', ',');
    return "(" + s + ")";
}

} // namespace orbweave
