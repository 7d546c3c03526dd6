// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: what convert_job_test writes as another program would, in
// UTF-16, and the conversions it checks against; defined where the Windows
// headers may be included (convert_job_test_win32.cpp).
#ifndef TESTS_CONVERT_CONVERT_JOB_TEST_WIN32_H_
#define TESTS_CONVERT_CONVERT_JOB_TEST_WIN32_H_

#include <string>

namespace convert_job_test {

bool WriteWideValue(const std::string& path, const std::wstring& name, bool expandable,
                    const std::wstring& text);
bool SetWideVariable(const std::wstring& name, const std::wstring* value);
bool CodePageHolds(const std::wstring& text);
std::string Marked(const std::wstring& text);
std::wstring Wide(const std::string& ansi);
std::string BestFit(const std::wstring& text);

}  // namespace convert_job_test

#endif  // TESTS_CONVERT_CONVERT_JOB_TEST_WIN32_H_
