#pragma once

#include "TestFolder.h"

#include <windows.h>

#include <map>
#include <string>

// Files as bytes: what the tests deliver and compare.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// SHA-256 in lower-case hexadecimal, computed by the Unix sha256sum under Wine, apart from the
// library's own hashing.
std::string Sha256Of(const std::string& path);
// The demo application of that version, the sample DLL, as bytes.
std::string DemoApp(int version);
std::string SampleDll();

// Every file directly in the folder, name to content, except the application's log.
std::map<std::string, std::string> Snapshot(const TestFolder& folder);
// The folder's "download" subfolder, made on first use, with a trailing backslash.
std::string DownloadDir(const TestFolder& folder);

// Runs the folder's Korvel8.Exe with the arguments from the folder's working directory and returns
// its exit status, the KorvelStatus of its last call (see DemoApp.c); fails the test on a timeout.
DWORD RunApplication(const TestFolder& folder, const std::string& arguments, DWORD timeoutMs = 60000);

std::string Quoted(const std::string& path);
