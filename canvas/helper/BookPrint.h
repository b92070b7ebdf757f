#pragma once
#include <string>

// Writes `output`: every page of `book` (opened with `password` when not empty) with the page of the
// same number of `marks` laid over it as a form, so the book's own text and drawing stay as they
// are. Reports "page <n>" after each page, then "done <pages>", or "error <what>" (read, marks,
// pages, write) on stdout, one line each. `expectedPages`: the number of pages the application
// showed; a book that reads otherwise here is refused. 0 when written, else 2.
int printBookWithMarks(const char *book, const char *marks, const char *output, int expectedPages,
                       const std::string &password);
