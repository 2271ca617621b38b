// One visitor out of several lambdas, for std::visit over a variant whose
// every alternative gets its own case: `std::visit(Overloaded{[](const A&)
// {...}, [](const B&) {...}}, value)`; an alternative without a case does
// not compile.
#pragma once

namespace vessarin {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace vessarin
