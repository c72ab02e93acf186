#!/usr/bin/env python3
"""Expected colour rendering indices for test_cri.cpp, computed here independently of the drivers' code.

The formulas are those of the test-colour method as the drivers state it (CIE 13.3 with a fifteenth sample):
Planckian reference below 5000 K with the exponential base 2.7182, CIE daylight from 5000 K (two sets of xD
coefficients, split at 7000 K, 5-nm points the mean of their 10-nm neighbours), the von Kries-type adaptation of
CIE 13.3, U*V*W* differences, R_i = 100 - 4.6 dE_i and Ra the mean of R1 to R8. Only the published tables (CIE 1931
colour-matching functions, the test-colour samples, the daylight components) are read, as data, from
drivers/common/cie_tables.cpp, which is generated from the CIE's files.

Usage: cri_reference.py  (prints the expected values as C++ initialisers)
"""
import math
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = open(os.path.join(HERE, "..", "cie_tables.cpp")).read()


def block(name):
    m = re.search(name + r"\[[^\]]*\](?:\[[^\]]*\])? = \{(.*?)\n\};", TABLES, re.S)
    return m.group(1)


def numbers(text):
    text = re.sub(r"//[^\n]*", "", text)
    return [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?", text)]


cmf_vals = numbers(block("kCmf1931"))
CMF = {360 + i: tuple(cmf_vals[3 * i:3 * i + 3]) for i in range(471)}
tcs_vals = numbers(block("kTestColourSamples"))
TCS = [tcs_vals[81 * i:81 * i + 81] for i in range(15)]
day_vals = numbers(block("kDaylight"))
DAY = {300 + 5 * i: tuple(day_vals[3 * i:3 * i + 3]) for i in range(107)}
assert len(cmf_vals) == 3 * 471 and len(tcs_vals) == 15 * 81 and len(day_vals) == 3 * 107


def uv(x, y):
    d = -2 * x + 12 * y + 3
    return 4 * x / d, 6 * y / d


def uv_xyz(X, Y, Z):
    s = X + Y + Z
    return uv(X / s, Y / s)


def reference(T):
    pts = list(range(380, 781, 5))
    if T < 5000:
        return [3.74177e20 / (l ** 5 * (2.7182 ** (1.4388e7 / (l * T)) - 1)) for l in pts]
    if T < 7000:
        xd = -4.607e9 / T ** 3 + 2967800 / T ** 2 + 99.11 / T + 0.244063
    else:
        xd = -2.0064e9 / T ** 3 + 1901800 / T ** 2 + 247.48 / T + 0.23704
    yd = -3 * xd * xd + 2.87 * xd - 0.275
    M = 0.0241 + 0.2562 * xd - 0.7341 * yd
    M1 = (-1.3515 - 1.7703 * xd + 5.9114 * yd) / M
    M2 = (0.03 - 31.4424 * xd + 30.0717 * yd) / M
    ten = {l: DAY[l][0] + M1 * DAY[l][1] + M2 * DAY[l][2] for l in range(380, 781, 10)}
    return [ten[l] if l % 10 == 0 else (ten[l - 5] + ten[l + 5]) / 2 for l in pts]


def cd(u, v):
    return (4 - u - 10 * v) / v, (1.708 * v + 0.404 - 1.481 * u) / v


def rendering(g, T, u, v, samples):
    """g: dict nm -> 1-nm value; returns (Ra, [R1..R_samples])."""
    S = reference(T)
    Xr = sum(S[i] * CMF[380 + 5 * i][0] for i in range(81))
    Yr = sum(S[i] * CMF[380 + 5 * i][1] for i in range(81))
    Zr = sum(S[i] * CMF[380 + 5 * i][2] for i in range(81))
    ur, vr = uv_xyz(Xr, Yr, Zr)
    kr = 100 / Yr
    Yt = sum(g[380 + 5 * i] * CMF[380 + 5 * i][1] for i in range(80))
    kt = 100 / Yt
    cr, dr = cd(ur, vr)
    ct, dt = cd(u, v)
    dE = []
    for s in range(samples):
        R = TCS[s]
        X = sum(R[i] * CMF[380 + 5 * i][0] * g[380 + 5 * i] for i in range(80))
        Y = sum(R[i] * CMF[380 + 5 * i][1] * g[380 + 5 * i] for i in range(80))
        Z = sum(R[i] * CMF[380 + 5 * i][2] * g[380 + 5 * i] for i in range(80))
        uk, vk = uv_xyz(X, Y, Z)
        Yk = kt * Y
        X = sum(R[i] * CMF[380 + 5 * i][0] * S[i] for i in range(80))
        Y = sum(R[i] * CMF[380 + 5 * i][1] * S[i] for i in range(80))
        Z = sum(R[i] * CMF[380 + 5 * i][2] * S[i] for i in range(80))
        uri, vri = uv_xyz(X, Y, Z)
        Yri = kr * Y
        ck, dk = cd(uk, vk)
        den = 16.518 + 1.481 * (cr / ct) * ck - (dr / dt) * dk
        up = (10.872 + 0.404 * (cr / ct) * ck - 4 * (dr / dt) * dk) / den
        vp = 5.520 / den
        Wk = 25 * Yk ** (1 / 3) - 17
        Uk, Vk = 13 * Wk * (up - ur), 13 * Wk * (vp - vr)
        Wr = 25 * Yri ** (1 / 3) - 17
        Ur, Vr = 13 * Wr * (uri - ur), 13 * Wr * (vri - vr)
        dE.append(math.sqrt((Wk - Wr) ** 2 + (Uk - Ur) ** 2 + (Vk - Vr) ** 2))
    r = [100 - 4.6 * e for e in dE]
    return 100 - 4.6 * sum(dE[:8]) / 8, r


def gauss(nm, peak, fwhm):
    sd = fwhm / 2.3548
    return math.exp(-0.5 * (nm - peak) ** 2 / (sd * sd))


def source(f):
    """1-nm spectrum 280..980 and the chromaticity of its 380..780 nm sums (1931 observer), McCamy CCT."""
    g = {nm: f(nm) for nm in range(280, 981)}
    X = sum(CMF[nm][0] * g[nm] for nm in range(380, 781))
    Y = sum(CMF[nm][1] * g[nm] for nm in range(380, 781))
    Z = sum(CMF[nm][2] * g[nm] for nm in range(380, 781))
    x, y = X / (X + Y + Z), Y / (X + Y + Z)
    n = (x - 0.332) / (y - 0.1858)
    return g, uv(x, y), -449 * n ** 3 + 3525 * n ** 2 - 6823.3 * n + 5520.33


# One spectrum per build, each with the colour temperature that build's colour stage hands on (the drivers'
# McCamy for the serial, CH375 and EZ-USB builds; for the SX-A build the value its isotherm interpolation gives,
# taken as an input here). Keep in step with PinnedByBuild in test_cri.cpp.
CASES = [
    ("halvex_serial", lambda nm: gauss(nm, 450, 20) + 0.9 * gauss(nm, 560, 110), None, 15),
    ("ledtormix", lambda nm: 0.35 * gauss(nm, 445, 18) + gauss(nm, 600, 120), None, 15),
    ("ledquarnel", lambda nm: gauss(nm, 455, 22) + 0.55 * gauss(nm, 540, 70) + 0.45 * gauss(nm, 630, 60), None, 15),
    ("halvex_usb", lambda nm: gauss(nm, 450, 20) + 0.6 * gauss(nm, 550, 100), 7400.0, 8),
]

if __name__ == "__main__":
    for name, f, T, samples in CASES:
        g, (u, v), mccamy = source(f)
        T = T if T is not None else mccamy
        ra, r = rendering(g, T, u, v, samples)
        print(f"// {name}: T {T:.6f} K, u {u:.9f}, v {v:.9f}")
        print(f"{{{ra:.9f}, {{" + ", ".join(f"{x:.9f}" for x in r) + "}},")
