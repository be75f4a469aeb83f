// Rows of a launcher test run side by side: each row in a child process of
// its own (a copy of the test process, as RunInChild makes), as many at once
// as the processors this process may run on, at least two and at most six.
// A row checks what it finds as any test does; a row whose child found a
// failure, or that ended any other way than by finishing, fails the test
// here with what the child wrote.
//
//   RunRowsSideBySide(std::size(table), [&](size_t i) { ... EXPECT_EQ(...); });
//
// The test process must have no thread of its own running meanwhile: a child
// forked beside one that holds a lock of the sanitizer's allocator waits for
// it for ever.
#pragma once

#include <cstddef>
#include <functional>

void RunRowsSideBySide(size_t rows, std::function<void(size_t row)> const& run);
