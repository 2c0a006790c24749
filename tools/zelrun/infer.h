// zelrun --infer: an input card for a sample of a file, with the narrowest
// type that fits every sampled value of each field.
#ifndef ZELRUN_INFER_H
#define ZELRUN_INFER_H

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

struct ZelrunInferOptions {
    std::string path;        // as the card's adapter names it ("-": standard input)
    std::string format = "csv";
    std::string separator;   // empty: chosen from the sample, and said so
    size_t sample = 1000;    // records read (after the header)
};

// Reads the sample from `in`, writes the card to `out` and what it chose
// and why (separator, header) to `notes`. Throws ZelrunError for a sample it
// cannot read.
void ZelrunInferCard(std::istream& in, const ZelrunInferOptions& options, std::ostream& out, std::ostream& notes);

#endif
