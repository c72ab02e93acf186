// Least squares by the normal equations and Gauss elimination with partial pivoting.
#include "drivers/curvix/curvix.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxPoints = 30;
constexpr int kYSlot = 30;
constexpr int kCoefficientSlot = 60;

void Fit(int count, int terms, double* data) {
  const auto n = static_cast<std::size_t>(terms);
  // Design matrix A[k][j] = x_k^j (x^0 is 1, also for x = 0).
  std::vector<double> a(static_cast<std::size_t>(count) * n);
  for (int k = 0; k < count; ++k) {
    double p = 1.0;
    for (int j = 0; j < terms; ++j) {
      a[static_cast<std::size_t>(k) * n + static_cast<std::size_t>(j)] = p;
      p *= data[k];
    }
  }
  auto A = [&](int k, int j) { return a[static_cast<std::size_t>(k) * n + static_cast<std::size_t>(j)]; };

  // Normal equations M c = b.
  std::vector<double> m(n * n), b(n);
  auto M = [&](int i, int j) -> double& { return m[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)]; };
  for (int i = 0; i < terms; ++i) {
    for (int j = 0; j < terms; ++j) {
      double s = 0;
      for (int k = 0; k < count; ++k) s += A(k, i) * A(k, j);
      M(i, j) = s;
    }
    double s = 0;
    for (int k = 0; k < count; ++k) s += A(k, i) * data[kYSlot + k];
    b[static_cast<std::size_t>(i)] = s;
  }

  for (int p = 0; p < terms; ++p) {
    // The first row with the largest magnitude becomes the pivot.
    double best = -1;
    int pivot = p;
    for (int r = p; r < terms; ++r) {
      if (std::fabs(M(r, p)) > best) {
        best = std::fabs(M(r, p));
        pivot = r;
      }
    }
    if (pivot != p) {
      for (int c = p; c < terms; ++c) std::swap(M(pivot, c), M(p, c));
      std::swap(b[static_cast<std::size_t>(pivot)], b[static_cast<std::size_t>(p)]);
    }
    // Normalise, the diagonal element last.
    b[static_cast<std::size_t>(p)] /= M(p, p);
    for (int c = terms - 1; c >= p; --c) M(p, c) /= M(p, p);
    // Eliminate below, column p last so its factor is used before it is cleared.
    for (int r = p + 1; r < terms; ++r) {
      b[static_cast<std::size_t>(r)] -= M(r, p) * b[static_cast<std::size_t>(p)];
      for (int c = terms - 1; c >= p; --c) M(r, c) -= M(p, c) * M(r, p);
    }
  }

  std::vector<double> coeff(n);
  for (int i = terms - 1; i >= 0; --i) {
    double s = b[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < terms; ++j) s -= M(i, j) * coeff[static_cast<std::size_t>(j)];
    coeff[static_cast<std::size_t>(i)] = s;
  }
  for (int i = 0; i < terms; ++i) data[kCoefficientSlot + i] = coeff[static_cast<std::size_t>(i)];
}

}  // namespace

extern "C" int curvix(int count, int terms, double* data) {
  // The block holds 30 points; more would read the y half as x and the coefficients as y.
  if (data == nullptr || count < 1 || count > kMaxPoints || terms < 1 || terms > kMaxPoints) return 0;
  try {
    Fit(count, terms, data);
  } catch (const std::bad_alloc&) {
    // No work storage: the coefficients stay as the caller set them.
  }
  return 0;
}
