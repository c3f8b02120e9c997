// The formula evaluator: small arithmetic formulas in the variables x, y, z and the
// sampling rate SR, typed by the user wherever a number may depend on a running index
// (current waveforms, generator settings, particle distributions, frequency selections).
//
// The grammar works on the text itself. A piece of text is trimmed, a leading "-" gets a
// "0" in front, "rect" takes everything after it as its argument, and then the piece is
// split at the rightmost operator outside parentheses, trying the operators in the order
// e + - * / ^ % | (so "e" binds weakest, "%" and "|" strongest, and every operator is
// left-associative). Without a split, parentheses are unwrapped, the variables and the
// function names are recognised, and what is left is read as a number with the decimal
// comma. Project files store formulas as text, so this grammar decides what they mean.
//
// Failures come in two kinds. Guarded operations (/, ^, tangents, sqrt, the inverse
// trigonometric functions, the logarithms' small arguments, reading a number) give 0 for
// that operation and set the calling thread's error indication; evaluation goes on.
// Everything else that fails raises MathError: integer division by zero in % and |,
// overflow, an operand too large to round, sr_ with SR = 0, nesting deeper than
// kMaxFormulaDepth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

// Levels of the recursive step (each split, unwrapped parenthesis, function argument)
// one evaluation may go down. Deeper text raises MathError("formula nested too deeply")
// at the point where evaluation reaches it, so the stack stays small even on worker
// threads.
inline constexpr int kMaxFormulaDepth = 1000;

// Evaluates the formula. Uses a small per-thread cache of compiled forms keyed by the
// text, so a formula evaluated once per sample is parsed only once.
double EvaluateFormula(std::string_view formula, double x, double y, double z, std::int32_t SR);

// The same evaluation reading the text afresh at every call, with no compiled form and no
// cache. Gives the same results, the same error indication and the same errors in the
// same order as EvaluateFormula; it is the reference the compiled form is checked
// against and the baseline it is measured against.
double EvaluateFormulaText(std::string_view formula, double x, double y, double z, std::int32_t SR);

// True when evaluating with x = y = z = 0 and SR = 1 neither raises an error nor sets
// the error indication.
bool IsFormulaValid(std::string_view formula);

// The calling thread's error indication as its last evaluation left it. Each evaluation
// clears it at its start; other threads' evaluations never touch it.
bool FormulaErrorIndication();

// A number as an operand written into a formula text (a parameter's value in place of its
// name): the shortest text in plain digits that reads back to the same double, with the
// decimal comma, in parentheses so that a negative value stays one operand ("(-2,5)",
// "(0,0000001)"); the formula gives back exactly that double.
std::string FormulaOperand(double v);

namespace formula_detail {
enum class Op : std::uint8_t;
struct Instr {
    Op op;
    double value; // the constant of a constant instruction
};
} // namespace formula_detail

// A formula parsed once into a postfix program. Evaluate gives, bit for bit, what
// EvaluateFormula gives for the same text: the same values, the same guarded failures,
// the same errors, with operands evaluated left before right (so "rand" draws and
// raised errors come in the same order). Evaluate may be called from several threads
// at once.
class CompiledFormula {
public:
    explicit CompiledFormula(std::string_view text);

    double Evaluate(double x, double y, double z, std::int32_t SR) const;

    // Number of instructions of the program (for diagnostics and tests).
    std::size_t Size() const { return code_.size(); }

private:
    std::vector<formula_detail::Instr> code_;
    std::size_t stack_size_ = 0; // values on the evaluation stack at most
};

} // namespace orbweave
