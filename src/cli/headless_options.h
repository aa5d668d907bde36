#pragma once

#include "cli/arg_parser.h"

#include <QTextStream>

namespace kestrany::cli {

// The whole option set of "--headless", in the order the usage text lists it.
ArgParser buildHeadlessArgParser();
void addAuthHeaderOption(ArgParser& parser);

QString headlessUsageText(const ArgParser& parser);
void printHeadlessUsage(const ArgParser& parser, QTextStream& out);

} // namespace kestrany::cli
