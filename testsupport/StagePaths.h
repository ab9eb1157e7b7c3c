#pragma once
// Where tests find the staged tree and the sources, in this build's own path
// form (under Wine the Unix root is drive Z:).
#include <string>

namespace testsupport {
std::string StageDir();
std::string SourceDir();
// Joins with this build's path separator.
std::string Join(const std::string& a, const std::string& b);
// Staged file names: "Hidwire" -> "<stage>/Hidwire.dll" or ".so"; programs get ".exe" on Windows.
std::string StagedModule(const std::string& baseName, const std::string& subfolder = {});
std::string StagedProgram(const std::string& baseName);
// A fresh, empty folder for one test; removed by the caller or left for inspection.
std::string MakeTempDir(const std::string& tag);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
} // namespace testsupport
