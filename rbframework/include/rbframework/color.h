// A colour of the layer: red, green and blue from 0 to 255, or none (the
// control's or window's default colour).
#pragma once

namespace rbf {

struct Color {
    constexpr Color() = default;  // none: the default colour
    constexpr Color(int red, int green, int blue) : r(clamp(red)), g(clamp(green)), b(clamp(blue)), valid(true) {}
    constexpr bool IsValid() const { return valid; }
    constexpr int Red() const { return r; }
    constexpr int Green() const { return g; }
    constexpr int Blue() const { return b; }
    friend constexpr bool operator==(const Color &x, const Color &y)
    {
        return x.valid == y.valid && (!x.valid || (x.r == y.r && x.g == y.g && x.b == y.b));
    }
    friend constexpr bool operator!=(const Color &x, const Color &y) { return !(x == y); }

private:
    static constexpr int clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
    int r = 0, g = 0, b = 0;
    bool valid = false;
};

}  // namespace rbf
