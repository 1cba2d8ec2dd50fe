#pragma once

namespace granular
{
// A callable from a publish input (a mirror slot number, or one of the extra
// inputs of publish::Extra) to a parameter's plain value, without allocation:
// a function and the object it reads from.
struct ValueReader
{
    using Function = float (*) (const void* context, int input) noexcept;
    Function function = nullptr;
    const void* context = nullptr;

    float operator() (int input) const noexcept { return function (context, input); }
};
} // namespace granular
