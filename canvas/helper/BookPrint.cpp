// The helper's print mode: the book's own pages, each with the marks page of the same number from
// a second PDF laid over it, written to a third file. Started by the application's book printer
// with a time limit; the book is outside input, so a book that makes this spin or crash holds or
// ends only this process. Kept apart from main.cpp because libqpdf's headers build only as C++17.
#include "BookPrint.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// One line per report on stdout, read by the application as it comes.
void report(const std::string &line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int failWith(const char *code, const char *stage, const std::exception *e = nullptr)
{
    std::fprintf(stderr, "tonequill-pdf-helper: book print failed while %s%s%s\n", stage, e ? ": " : "",
                 e ? e->what() : "");
    report(std::string("error ") + code);
    return 2;
}

} // namespace

int printBookWithMarks(const char *book, const char *marks, const char *output, int expectedPages,
                       const std::string &password)
{
    QPDF in;
    in.setSuppressWarnings(true);
    try {
        in.processFile(book, password.empty() ? nullptr : password.c_str());
    } catch (const std::exception &e) {
        return failWith("read", "reading the book", &e);
    }
    QPDF over;
    over.setSuppressWarnings(true);
    try {
        over.processFile(marks);
    } catch (const std::exception &e) {
        return failWith("marks", "reading the marks", &e);
    }
    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(in).getAllPages();
        std::vector<QPDFPageObjectHelper> marked = QPDFPageDocumentHelper(over).getAllPages();
        if (int(pages.size()) != expectedPages || marked.size() != pages.size())
            return failWith("pages", "counting the pages");
        for (size_t i = 0; i < pages.size(); ++i) {
            QPDFPageObjectHelper &page = pages[i];
            // The marks page as a form, copied into the book and placed over the page's visible
            // box, turned and scaled as the page is shown.
            QPDFObjectHandle form = in.copyForeignObject(marked[i].getFormXObjectForPage());
            QPDFObjectHandle resources = page.getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page.getObjectHandle().replaceKey("/Resources", resources);
            }
            QPDFObjectHandle objects = resources.getKey("/XObject");
            if (!objects.isDictionary()) {
                objects = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/XObject", objects);
            }
            int suffix = 0;
            const std::string name = resources.getUniqueResourceName("/TqMarks", suffix);
            objects.replaceKey(name, form);
            const QPDFObjectHandle::Rectangle box = page.getCropBox().getArrayAsRectangle();
            const std::string place = page.placeFormXObject(form, name, box, true, true, true);
            // The page's own drawing is closed in its own graphics state, so nothing it leaves
            // set moves or colours the marks.
            page.addPageContents(in.newStream("q\n"), true);
            page.addPageContents(in.newStream("\nQ\nq\n" + place + "\nQ\n"), false);
            report("page " + std::to_string(i + 1));
        }
    } catch (const std::exception &e) {
        return failWith("pages", "laying the marks over the pages", &e);
    }
    try {
        QPDFWriter writer(in, output);
        // The printout opens without the book's password: it goes to paper or to the user's file.
        writer.setPreserveEncryption(false);
        writer.write();
    } catch (const std::exception &e) {
        return failWith("write", "writing the printout", &e);
    }
    report("done " + std::to_string(expectedPages));
    return 0;
}
