/*
 * Tests of the formula evaluator, driven by tables of formulas with their expected value, raised
 * message or error indication. Each evaluation runs through Capture, which records the value, any
 * MathError text and then the indication that the evaluation left behind. Faults come in two
 * kinds: guarded ones yield 0 and set the indication, while unguarded ones raise. IsFormulaValid
 * must agree with that split. Hostile inputs must finish within a second and stop at
 * kMaxFormulaDepth, also on threads with small stacks. EvaluateFormulaText,
 * CompiledFormula::Evaluate and the cached EvaluateFormula must agree bit for bit when reseeded
 * alike.
 */
#include "core/formula.h"

#include "core/errors.h"
#include "core/random.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace orbweave;

namespace {

// Expected values for the pi and exp cases.
constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

// What one evaluation did: its value or the text of the error it raised, and the error
// indication it left behind.
struct Outcome {
    // Stays 0 when the evaluation raised, because it is assigned only on a normal return.
    double value = 0;
    bool indication = false;
    std::string raised;
};

// Catches only MathError, so any other exception propagates and fails the test. The indication is
// read after the try, so it is recorded on the raising path too.
template <class F> Outcome Capture(F&& evaluate) {
    Outcome out;
    try {
        out.value = evaluate();
    } catch (const MathError& e) {
        out.raised = e.what();
    }
    out.indication = FormulaErrorIndication();
    return out;
}

// Compares bit patterns rather than using ==, so NaN matches NaN and -0 differs from +0, which
// makes the comparison bit for bit.
bool SameOutcome(const Outcome& a, const Outcome& b) {
    return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) &&
           a.indication == b.indication && a.raised == b.raised;
}

// Repeat("1+", 3) gives "1+1+1+"; the single reserve avoids regrowing the string for the megabyte
// inputs.
std::string Repeat(std::string_view unit, std::size_t count) {
    std::string s;
    s.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) s.append(unit);
    return s;
}

// Nested(2, "1") gives "((1))".
std::string Nested(std::size_t depth, std::string_view core) {
    return std::string(depth, '(') + std::string(core) + std::string(depth, ')');
}

// ----------------------------------------------------------------------------------------

struct ValueCase {
    const char* formula;
    double expected;
    // True when the formula's value comes from a guarded failure, for example "1/0+5" gives 5 with
    // the indication set.
    bool indication; // a guarded operation failed
    // 0 demands exact equality; otherwise EXPECT_NEAR is used with this bound.
    double tolerance = 0;
    // Passed as SR. The cases show "sr" yields it and "sr_" yields 360 / SR: 1 at 360 and 0.5 at
    // 720.
    std::int32_t sr = 360;
};

// Variables of the value table: x = 3, y = 5, z = 7.
const ValueCase kValueCases[] = {
    // missing operands count as 0
    {"", 0, false},
    {"  \t ", 0, false},
    {"2*", 0, false},
    {"+", 0, false},
    // a minus is a sign only at the start of a piece
    {"-x", -3, false},
    {"x*-1", -1, false},
    {"x--1", 4, false},
    {"x---1", 2, false},
    // left-associative, binding strength rising along e + - * / ^ % |
    {"10-4-3", 3, false},
    {"2^3^2", 64, false},
    {"7|2", 3, false},
    {"(-7)|2", -3, false},
    {"2,5|1", 2, false},
    {"3,5|1", 4, false},
    {"-7%3", -1, false},
    {"7%(-3)", 1, false},
    {"2^5%3", 4, false},
    {"X+Y*Z", 38, false},
    {"(x+y)*z", 56, false},
    {"1/0+5", 5, true},
    // "e" splits first
    {"1,5e3", 1500, false},
    {"1e3+1", 10000, false},
    {"2e-1", 0.2, false},
    {"1e-400", 0, false},
    {"2*exp(1)", 2 * kE, false},
    // rect takes everything after its name; elsewhere its "e" is a split point
    {"rect(0,7)", 1, false},
    {"rect(0,2)", 0, false},
    {"rect(0,5)", 1, false},
    {"rect(0,2)*3", 1, false},
    {"RECT(x-3)", 0, false},
    {"1+rect(1)", 1, true},
    // functions
    {"exp(1)", kE, false},
    {"int(-1,5)", -2, false},
    {"int(2,7)", 2, false},
    {"int(-3)", -3, false},
    {"frc(-1,25)", -0.25, false},
    {"frc(2,75)", 0.75, false},
    {"rnd(2,5)", 2, false},
    {"rnd(3,5)", 4, false},
    {"rnd(-2,5)", -2, false},
    {"fak(4)", 24, false},
    {"fak(3,5)", 13.125, false},
    {"fak(1)", 1, false},
    {"fak(-5)", 1, false},
    {"fak(170)", 7.257415615307994e306, false, 1e294},
    {"abs(-2)", 2, false},
    {"sqrt(16)", 4, false},
    {"sqrt(-1)", 0, true},
    {"sinx", std::sin(3.0), false},
    {"sin x", std::sin(3.0), false},
    {"SIN(PI/2)", 1, false},
    {"cos(0)", 1, false},
    {"tan(0)", 0, false},
    {"si_(90)", 1, false},
    {"co_(180)", -1, false},
    {"ta_(45)", 1, false, 1e-12},
    {"arcta_(1)", 45, false, 1e-12},
    {"arcsi_(1)", 90, false, 1e-12},
    {"arcco_(0)", 90, false, 1e-12},
    {"arcsi_(2)", 0, true},
    {"arcco_(0-2)", 0, true},
    {"arctan(1)", kPi / 4, false, 1e-15},
    {"arcsin(0,5)", kPi / 6, false, 1e-15},
    {"arccos(-1)", kPi, false},
    {"ln(1)", 0, false},
    {"ln(0)", 0, true},
    {"ln(-1)", 0, true},
    {"lg(1000)", 3, false, 1e-14},
    {"lb(8)", 3, false, 1e-14},
    {"lb(0)", 0, true},
    {"rand(1)", 0, false},
    {"rand(0)", 0, false},
    // constants ignore the rest of their piece
    {"pi", kPi, false},
    {"PIx", kPi, false},
    {"sr_", 1, false},
    {"sr", 360, false},
    {"SR_*2", 2, false},
    {"sr_", 0.5, false, 0, 720},
    // power rules
    {"0^0", 1, false},
    {"0^2", 0, false},
    {"(-2)^3", -8, false},
    {"2^(-1)", 0.5, false},
    {"(-8)^(1/3)", 0, true},
    {"0^(-1)", 0, true},
    {"4^0,5", 2, false, 1e-15},
    {"(-2)^0,5", 0, true},
    {"2^1024", 0, true},
    {"9^9^9^9", 0, true},
    // numbers use the decimal comma; anything unknown fails to read
    {"0,5", 0.5, false},
    {"1.5", 0, true},
    {"foo", 0, true},
    {"1/0", 0, true},
    {"1/2", 0.5, false},
};

TEST(FormulaValues, TableOfCases) {
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.formula);
        const Outcome out = Capture([&] { return EvaluateFormula(c.formula, 3, 5, 7, c.sr); });
        // Every case here expects a value, so the first raise stops the table at once.
        ASSERT_EQ(out.raised, "");
        if (c.tolerance == 0)
            EXPECT_EQ(out.value, c.expected);
        else
            EXPECT_NEAR(out.value, c.expected, c.tolerance);
        // Checked even when the value matches, because a guarded failure in one operand only
        // contributes 0 to the sum.
        EXPECT_EQ(out.indication, c.indication);
    }
}

struct RaiseCase {
    const char* formula;
    const char* message;
    // Defaults to 1 here, unlike ValueCase's 360; only the "sr_" case sets 0 to make its division
    // fail.
    std::int32_t sr = 1;
};

// Faults that raise a MathError with this exact text, as opposed to the guarded operations in
// kValueCases that quietly yield 0.
const RaiseCase kRaiseCases[] = {
    {"1%0", "Division by zero"},
    {"1|0", "Division by zero"},
    {"7%-3", "Division by zero"}, // (7 % 0) - 3: the minus is the subtraction
    {"sr_", "Floating point division by zero", 0},
    {"1e999999", "Floating point overflow"},
    {"(1e308)*10", "Floating point overflow"},
    {"(1e308)+(1e308)", "Floating point overflow"},
    {"(-(1e308))-(1e308)", "Floating point overflow"},
    {"0e400", "Floating point overflow"},
    {"exp(710)", "Floating point overflow"},
    {"fak(171)", "Floating point overflow"},
    {"fak(1e300)", "Floating point overflow"},
    {"rnd(10^19)", "Invalid floating point operation"},
    {"rand(10^19)", "Invalid floating point operation"},
    {"(10^19)%2", "Invalid floating point operation"},
    {"(0-9223372036854775808)|(0-1)", "Invalid floating point operation"},
    // the left operand is evaluated first
    {"(1%0)+rnd(10^19)", "Division by zero"},
    {"rnd(10^19)+(1%0)", "Invalid floating point operation"},
    // a guarded failure before the raise still leaves the indication set
    {"(1/0)+(1%0)", "Division by zero"},
};

TEST(FormulaValues, UnguardedFaultsRaise) {
    for (const RaiseCase& c : kRaiseCases) {
        SCOPED_TRACE(c.formula);
        const Outcome out = Capture([&] { return EvaluateFormula(c.formula, 0, 0, 0, c.sr); });
        EXPECT_EQ(out.raised, c.message);
        // IsFormulaValid takes no SR argument, so the case that raises only at SR 0 is left out of
        // the validity check.
        if (c.sr == 1) {
            EXPECT_FALSE(IsFormulaValid(c.formula));
        }
    }
    // The guarded 1/0 runs before the raising 1%0, and its indication survives the raise.
    EXPECT_TRUE(Capture([] { return EvaluateFormula("(1/0)+(1%0)", 0, 0, 0, 1); }).indication);
}

TEST(FormulaValues, IntegerOperatorsRoundHalfToEven) {
    // 2^53 divided by -1 stays exact as a double.
    EXPECT_EQ(EvaluateFormula("(9007199254740992)|(0-1)", 0, 0, 0, 1), -9007199254740992.0);
    // The largest double below 2^63 still converts to an integer, so % -1 gives 0. At -2^63, the |
    // by -1 in kRaiseCases raises instead.
    EXPECT_EQ(EvaluateFormula("(0-9223372036854774784)%(0-1)", 0, 0, 0, 1), 0);
    EXPECT_EQ(EvaluateFormula("x%y", 2.5, 1.5, 0, 1), 0); // 2 % 2
    EXPECT_EQ(EvaluateFormula("x%y", 3.5, 2.5, 0, 1), 0); // 4 % 2
    EXPECT_EQ(EvaluateFormula("x%y", 5.5, 2.5, 0, 1), 0); // 6 % 2
    EXPECT_EQ(EvaluateFormula("x%y", 4.5, 2.6, 0, 1), 1); // 4 % 3
}

TEST(FormulaValidity, ValidOnlyWithoutRaiseOrIndication) {
    const struct {
        const char* formula;
        bool valid;
    } cases[] = {
        {"", true},        {"x*2+1", true},      {"SIN(PI/2)", true}, {"sr_", true},
        {"0,5", true},     {"1,5e3", true},      {"rect(x)", true},   {"fak(4)", true},
        {"1.5", false},    {"1/0", false},       {"1%0", false},      {"sqrt(-1)", false},
        {"ln(0)", false},  {"foo", false},       {"x+", true},        {"1+rect(x)", false},
        {"2^1024", false}, {"exp(1000)", false},
    };
    // "x+" is valid because a missing operand counts as 0. "1+rect(x)" is invalid because rect
    // only takes the rest of the text at the start of a piece, and elsewhere it fails with the
    // indication set.
    for (const auto& c : cases) EXPECT_EQ(IsFormulaValid(c.formula), c.valid) << c.formula;
}

// Each of the three entry points resets the indication, so a successful evaluation clears a
// failure left by an earlier one.
TEST(FormulaValidity, EachEvaluationClearsTheIndication) {
    EvaluateFormula("1/0", 0, 0, 0, 1);
    EXPECT_TRUE(FormulaErrorIndication());
    EvaluateFormula("1/1", 0, 0, 0, 1);
    EXPECT_FALSE(FormulaErrorIndication());
    EvaluateFormulaText("1/0", 0, 0, 0, 1);
    EXPECT_TRUE(FormulaErrorIndication());
    CompiledFormula("2").Evaluate(0, 0, 0, 1);
    EXPECT_FALSE(FormulaErrorIndication());
}

// v (v-1) (v-2) ... formed from the innermost factor outwards, as the recursive
// definition does; the rounding depends on that order.
double RecursiveFactorial(double v) {
    // fak(3,5) = 3.5 * 2.5 * 1.5 * 1 = 13.125, as in the value table. Any v <= 1, such as -5,
    // yields 1.
    return v <= 1 ? 1 : v * RecursiveFactorial(v - 1);
}

// Non-integer arguments are compared exactly, so both evaluation paths must multiply in the same
// order as this recursion.
TEST(FormulaValues, FactorialMultipliesFromTheInnermostFactor) {
    for (double v : {5.3, 12.7, 20.3, 33.3, 50.7, 170.5}) {
        EXPECT_EQ(EvaluateFormula("fak(x)", v, 0, 0, 1), RecursiveFactorial(v)) << v;
        EXPECT_EQ(EvaluateFormulaText("fak(x)", v, 0, 0, 1), RecursiveFactorial(v)) << v;
    }
}

TEST(FormulaValues, RandDrawsWithinRange) {
    // A fixed seed makes the 400 draws repeatable, so the coverage check below cannot fail by
    // chance from run to run.
    SeedRandom(7);
    bool seen[10] = {};
    for (int i = 0; i < 400; ++i) {
        const double v = EvaluateFormula("rand(x)", 10, 0, 0, 1);
        ASSERT_EQ(v, std::floor(v));
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 9);
        // The index stays within bounds because the asserts above hold v to a whole number from 0
        // to 9.
        seen[static_cast<int>(v)] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s);
}

// ----------------------------------------------------------------------------------------
// Hostile text: each gives a value or the system's error, quickly.

struct HostileCase {
    const char* name;
    // Builds the input only when its case runs in the loop, so the megabyte strings are not all
    // held at once.
    std::function<std::string()> make;
    // kValue checks the exact value and indication, kRaises only the message, and kAny only that a
    // value returned without a raise is finite.
    enum Kind { kValue, kRaises, kAny } kind;
    double value = 0;
    bool indication = false;
    const char* message = "";
};

TEST(FormulaHostile, TableOfInputs) {
    // "1 MB of 1+1+..." repeats the two-byte unit kMegabyte / 2 times.
    const std::size_t kMegabyte = 1 << 20;
    const HostileCase cases[] = {
        {"empty", [] { return std::string(); }, HostileCase::kValue, 0, false},
        {"open parenthesis", [] { return std::string("("); }, HostileCase::kValue, 0, false},
        {"close parenthesis", [] { return std::string(")"); }, HostileCase::kValue, 0, true},
        {"unclosed", [] { return std::string("((1+2"); }, HostileCase::kValue, 2, false},
        {"unopened", [] { return std::string("1+2))"); }, HostileCase::kValue, 0, true},
        {"reversed", [] { return std::string(")1("); }, HostileCase::kValue, 0, true},
        {"100000 nested parentheses", [] { return Nested(100000, "1"); }, HostileCase::kRaises, 0,
         false, "formula nested too deeply"},
        {"100000 open parentheses", [] { return std::string(100000, '('); }, HostileCase::kRaises,
         0, false, "formula nested too deeply"},
        {"100000 close parentheses", [] { return std::string(100000, ')'); }, HostileCase::kValue,
         0, true},
        {"1 MB of 1+1+...", [&] { return Repeat("1+", kMegabyte / 2) + "1"; }, HostileCase::kRaises,
         0, false, "formula nested too deeply"},
        {"1 MB of 1*(1*(...", [&] { return Repeat("1*(", kMegabyte / 3); }, HostileCase::kValue, 0,
         true},
        {"1 MB number", [&] { return std::string(kMegabyte, '1'); }, HostileCase::kValue, 0, true},
        {"1 MB of blanks", [&] { return std::string(kMegabyte, ' '); }, HostileCase::kValue, 0,
         false},
        {"500 terms", [] { return Repeat("1+", 499) + "1"; }, HostileCase::kValue, 500, false},
        {"huge exponent", [] { return std::string("1e999999"); }, HostileCase::kRaises, 0, false,
         "Floating point overflow"},
        {"tower of powers", [] { return std::string("9^9^9^9"); }, HostileCase::kValue, 0, true},
        {"high bytes", [] { return std::string("\x80\xff\xc3\xa4"); }, HostileCase::kValue, 0,
         true},
        {"high bytes operand", [] { return std::string("1+\xc3\xa4"); }, HostileCase::kValue, 1,
         true},
        {"NUL inside", [] { return std::string("1\0+2", 4); }, HostileCase::kValue, 3, false},
        {"NUL only", [] { return std::string(3, '\0'); }, HostileCase::kValue, 0, false},
        {"every byte",
         [] {
             // All 256 byte values, NUL included; the only demand is a finite value or a raise.
             std::string s;
             for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
             return s;
         },
         HostileCase::kAny},
        {"lone *", [] { return std::string("*"); }, HostileCase::kValue, 0, false},
        {"lone ^", [] { return std::string("^"); }, HostileCase::kValue, 1, false},
        {"lone /", [] { return std::string("/"); }, HostileCase::kValue, 0, true},
        {"lone e", [] { return std::string("e"); }, HostileCase::kValue, 0, false},
        {"lone -", [] { return std::string("-"); }, HostileCase::kValue, 0, false},
        {"lone --", [] { return std::string("--"); }, HostileCase::kValue, 0, false},
        {"lone rect", [] { return std::string("rect"); }, HostileCase::kValue, 0, false},
        {"lone %", [] { return std::string("%"); }, HostileCase::kRaises, 0, false,
         "Division by zero"},
        {"lone |", [] { return std::string("|"); }, HostileCase::kRaises, 0, false,
         "Division by zero"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string formula = c.make();
        // The timed span covers both the evaluation and the validity check of the same text.
        const auto start = std::chrono::steady_clock::now();
        const Outcome out = Capture([&] { return EvaluateFormula(formula, 0, 0, 0, 1); });
        const bool valid = IsFormulaValid(formula);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 1.0);
        // Validity must match what the evaluation itself did: no raise and no indication.
        EXPECT_EQ(valid, out.raised.empty() && !out.indication);
        switch (c.kind) {
        case HostileCase::kValue:
            EXPECT_EQ(out.raised, "");
            EXPECT_EQ(out.value, c.value);
            EXPECT_EQ(out.indication, c.indication);
            break;
        case HostileCase::kRaises:
            EXPECT_EQ(out.raised, c.message);
            break;
        case HostileCase::kAny:
            // Any raised message is accepted for kAny.
            if (out.raised.empty()) {
                EXPECT_TRUE(std::isfinite(out.value));
            }
            break;
        }
    }
}

TEST(FormulaHostile, NestingLimitIsExact) {
    // Each parenthesis pair is one level; the number inside sits one level deeper.
    const std::string deepest = Nested(kMaxFormulaDepth - 1, "1");
    const std::string too_deep = Nested(kMaxFormulaDepth, "1");
    EXPECT_EQ(EvaluateFormula(deepest, 0, 0, 0, 1), 1);
    EXPECT_EQ(EvaluateFormulaText(deepest, 0, 0, 0, 1), 1);
    EXPECT_TRUE(IsFormulaValid(deepest));
    EXPECT_EQ(Capture([&] { return EvaluateFormula(too_deep, 0, 0, 0, 1); }).raised,
              "formula nested too deeply");
    EXPECT_EQ(Capture([&] { return EvaluateFormulaText(too_deep, 0, 0, 0, 1); }).raised,
              "formula nested too deeply");
    EXPECT_FALSE(IsFormulaValid(too_deep));
    // The limit is met where evaluation reaches it: an error on the left comes first.
    EXPECT_EQ(Capture([&] { return EvaluateFormula("(1%0)+" + too_deep, 0, 0, 0, 1); }).raised,
              "Division by zero");
}

// Runs body on a thread with a small stack (as worker threads may have) and returns
// whether it finished.
bool RunOnSmallStack(std::size_t stack_bytes, std::function<void()> body) {
    // The std::function stays alive because it is a parameter of this frame and pthread_join waits
    // before the frame is left.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    const int rc = pthread_create(&thread, &attr, trampoline, &body);
    pthread_attr_destroy(&attr);
    // When the thread cannot be created, the function returns false, so the caller's ASSERT fails.
    if (rc != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

TEST(FormulaHostile, DeepNestingFitsASmallStack) {
    // The expected 500 for the second formula is kMaxFormulaDepth copies of 0.5, so the limit is
    // 1000. Entries 2 onward exceed it by parentheses, by nested sin calls, by signs, or by a long
    // chain of terms.
    const std::string formulas[] = {
        Nested(kMaxFormulaDepth - 1, "x"),
        Repeat("x+", kMaxFormulaDepth - 1) + "x",
        Nested(2000, "x"),
        Repeat("sin(", kMaxFormulaDepth) + "x" + std::string(kMaxFormulaDepth, ')'),
        Repeat("-(", kMaxFormulaDepth) + "x" + std::string(kMaxFormulaDepth, ')'),
        Repeat("x+", 5000) + "x",
    };
    const std::string huge = Nested(100000, "x");
    // The compiled form needs almost no stack; reading the text recurses once per level.
    std::vector<Outcome> cached, text;
    bool huge_valid = true;
    // Only 64 KiB for the cached path and for checking the 100000-level text, which must fail
    // without overflowing the stack.
    ASSERT_TRUE(RunOnSmallStack(64 * 1024, [&] {
        for (const std::string& f : formulas)
            cached.push_back(Capture([&] { return EvaluateFormula(f, 0.5, 0, 0, 1); }));
        huge_valid = IsFormulaValid(huge);
    }));
    // The text reader recurses once per level, but it stops at the limit, so 512 KiB suffices.
    ASSERT_TRUE(RunOnSmallStack(512 * 1024, [&] {
        for (const std::string& f : formulas)
            text.push_back(Capture([&] { return EvaluateFormulaText(f, 0.5, 0, 0, 1); }));
    }));
    // A fatal failure inside the body only returns from the lambda, so the sizes confirm that
    // every formula was evaluated.
    ASSERT_EQ(cached.size(), std::size(formulas));
    ASSERT_EQ(text.size(), std::size(formulas));
    EXPECT_EQ(cached[0].value, 0.5);
    EXPECT_EQ(cached[1].value, 500);
    for (std::size_t i = 2; i < cached.size(); ++i)
        EXPECT_EQ(cached[i].raised, "formula nested too deeply") << i;
    // The text reader must match the compiled form also in raised messages and indications, not
    // only in values.
    for (std::size_t i = 0; i < cached.size(); ++i)
        EXPECT_TRUE(SameOutcome(text[i], cached[i])) << i;
    EXPECT_FALSE(huge_valid);
}

// ----------------------------------------------------------------------------------------

TEST(FormulaThreads, ErrorIndicationBelongsToTheEvaluatingThread) {
    constexpr int kRounds = 200000;
    // Holds both threads until each is started, so their evaluations overlap.
    std::atomic<bool> go{false};
    std::atomic<int> missed_own{0}, saw_foreign{0};
    std::thread failing([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            EvaluateFormula("1/0", i, 0, 0, 1);
            // Read right after this thread's own failing evaluation; the other thread's successful
            // checks must not clear it.
            if (!FormulaErrorIndication()) ++missed_own;
        }
    });
    std::thread checking([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i)
            if (!IsFormulaValid("1+1")) ++saw_foreign;
    });
    go = true;
    failing.join();
    checking.join();
    EXPECT_EQ(missed_own.load(), 0);
    EXPECT_EQ(saw_foreign.load(), 0);
}

// ----------------------------------------------------------------------------------------
// The compiled form, the cached entry point and the text reader agree bit for bit.

const char* const kAgreementFormulas[] = {
    "10*sin(2*pi*x*1000/SR)+rect(frc(x/50))",
    "rect(frc(x/50))*10",
    "sin(x)*cos(y)+z^2",
    "x*-1",
    "-x-y--z",
    "x---y",
    "2^x^y",
    "x^y",
    "(x-y)^(1/3)",
    "x|y",
    "x%y",
    "-x%y",
    "x/y",
    "x/(y-y)",
    "1e3+x",
    "xe-y",
    "1,5e(x)",
    "exp(x)",
    "expx",
    "(exp)",
    "2exp(1)",
    "ln(x)+lg(y)+lb(z)",
    "sqrt(x-y)",
    "arcsi_(x/10)+arcco_(y/10)+arcta_(z)",
    "arcsin(x)+arccos(y)+arctan(z)",
    "si_(x)*co_(y)/ta_(z)",
    "tan(x)+sr_+sr",
    "int(x)+frc(y)+rnd(z)+abs(-x)",
    "fak(x)",
    "rand(x*100)-rand(y*100)+rand(z)",
    "rand(x)%0",
    "(rand(1000)%0)+rand(1000)",
    "rand(1000)+(1%0)+rand(1000)",
    "x+1.5",
    "foo(x)",
    "((x+y)",
    "(x+y))",
    ")(",
    "",
    "   ",
    "x*",
    "*x",
    "e",
    "pi*x^2",
    "SR_*X",
    "(x)e(y)",
    "x e y",
    "exe",
    "1ex",
    "(1ex)",
    "(2exp",
    "rect",
    "rectx",
    "-rect(x)",
    "- - x",
    "x- -y",
    "0-",
    "-(",
    "-(x",
    "\x01x\x7f",
};

// Each row holds x, y, z and SR. SR includes 0 and a negative value, and large x drives exp, fak
// and powers past their limits.
const double kAgreementVariables[][4] = {
    {0, 0, 0, 1},          {1, 2, 3, 1000000},      {0.5, -0.5, 2, 360},
    {-3, 7, -1, 0},        {2.5, 1.5, 0.25, 44100}, {171, 3, 9, -5},
    {1e200, 1e-200, 3, 1}, {700, -700, 0.5, 7},
};

TEST(FormulaCompiled, AgreesWithReadingTheText) {
    for (const char* f : kAgreementFormulas) {
        // Compiled once and evaluated for every row, so an earlier evaluation must not change a
        // later result.
        const CompiledFormula compiled(f);
        for (const auto& v : kAgreementVariables) {
            SCOPED_TRACE(std::string(f) + " at x = " + std::to_string(v[0]) +
                         ", SR = " + std::to_string(v[3]));
            const auto sr = static_cast<std::int32_t>(v[3]);
            // Reseeding before each of the three paths gives rand the same draws in all of them.
            SeedRandom(11);
            const Outcome text =
                Capture([&] { return EvaluateFormulaText(f, v[0], v[1], v[2], sr); });
            SeedRandom(11);
            const Outcome fresh = Capture([&] { return compiled.Evaluate(v[0], v[1], v[2], sr); });
            SeedRandom(11);
            const Outcome cached =
                Capture([&] { return EvaluateFormula(f, v[0], v[1], v[2], sr); });
            EXPECT_TRUE(SameOutcome(text, fresh))
                << text.value << " " << text.indication << " " << text.raised << " / "
                << fresh.value << " " << fresh.indication << " " << fresh.raised;
            EXPECT_TRUE(SameOutcome(text, cached));
        }
    }
}

TEST(FormulaCompiled, CacheKeepsFormulasApart) {
    // More distinct formulas than the cache holds, visited repeatedly in turn.
    std::vector<std::string> formulas;
    // At x = 2, formula i gives 2i + 1. Three rounds over fifty texts catch an entry reused for
    // the wrong text.
    for (int i = 0; i < 50; ++i) formulas.push_back("x*" + std::to_string(i) + "+1");
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(EvaluateFormula(formulas[i], 2, 0, 0, 1), 2 * i + 1) << formulas[i];
    // The key is the exact text, not its lower-cased form: both spellings agree anyway.
    EXPECT_EQ(EvaluateFormula("X", 4, 0, 0, 1), EvaluateFormula("x", 4, 0, 0, 1));
}

} // namespace

namespace orbweave {
namespace {

// A parameter's value written into a formula must evaluate to that very double, alone and
// as an operand, negative values included ("1-(-3)", not "1--3"), down to the smallest
// subnormal and up to the largest double.
TEST(FormulaOperand, EvaluatesToTheSameDoubleAsAnOperand) {
    // Values run from the smallest subnormal, 4.9e-324, to the largest double, and include values
    // that have no short decimal form, such as 1/3.
    const double values[] = {
        0,          1,    -1,      0.5,    -2.25, 0.1,     1.0 / 3,  -2.0 / 3,
        123456.789, 1e-7, -1.5e-6, 2.5e20, 1e300, -1e-300, 4.9e-324, 1.7976931348623157e308};
    for (const double v : values) {
        const std::string operand = FormulaOperand(v);
        SCOPED_TRACE(operand);
        EXPECT_EQ(operand.front(), '(');
        EXPECT_EQ(operand.back(), ')');
        EXPECT_EQ(operand.find('.'), std::string::npos); // the decimal comma only
        EXPECT_EQ(operand.find('e'), std::string::npos); // "e" is an operator there
        EXPECT_EQ(EvaluateFormulaText(operand, 0, 0, 0, 1), v);
        // Wrapping "0-" and "/2" around the operand checks that it stays one unit, so the
        // subtraction and division apply to the whole value.
        EXPECT_EQ(EvaluateFormulaText("0-" + operand, 0, 0, 0, 1), -v);
        EXPECT_EQ(EvaluateFormulaText(operand + "/2", 0, 0, 0, 1), v / 2);
    }
}

} // namespace
} // namespace orbweave
