// Runs the package reader (kesto-kfw-reader) on one package file and takes its answer:
// no shell, a time limit, a capped answer. Its standard error goes to the reader's log
// category, one line each.
#pragma once

#include "umcFirmwareAnswer.h"

#include <QString>

#include <chrono>

namespace kesto {

struct TmcReaderResult {
    // Empty when the reader ran and answered well formed (Answer then holds it).
    QString Problem;
    TmcReaderAnswer Answer;
};

TmcReaderResult RunPackageReader(const QString &Program, const QString &FileName, std::chrono::milliseconds TimeLimit);

} // namespace kesto
