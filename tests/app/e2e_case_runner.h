#pragma once

// The end-to-end cases as data files and as short code, each registered as a test with the Linux
// program and, unless it says otherwise, as a twin with the Windows .exe under Wine.
//
// To add a case as data: write tests/app/cases/<group>/<Name>.json. It becomes the tests
// <suite>.<Name> and <wineSuite>.<Name>, the suites that the folder's group.json names
// ({"suite": "MarketRun", "wineSuite": "WineMarketRun", "shortWaits": true}); the folder is read
// when the tests are listed, so a new file needs no rebuild. A case file holds one run, or
// "runs": [...] of several, each with a fresh stand-in and the case's members as its defaults:
//   "wine": false            Linux only
//   "config": "..."          config.txt (default "httpProxy: 0\ninterval: 0\n")
//   "env": {"NAME": "v"}     more environment for the program
//   "market": {...}          the stand-in's market model settings (the script {"market": ...})
//   "script": {...}          or the whole stand-in script; a reply's "json": value is sent as its
//                            body, the value written compactly (members in order)
//   "marketStopped": true    nothing listens on the stand-in's port
//   "cookies": [...]         cookies.txt (default: a session's two cookies)
//   "rows": [[1.1, 2, "Fracture Case"], ...]   the workbook's rows after the header, as
//                            tools/make_workbook.py takes them ({"hide": 3} hides row 3)
//   "expect": {...}          what must hold after the run (the exit status 0 always):
//     "console": [piece...], "consoleLacks": [piece...]    pieces the output holds / lacks
//     "consoleCount": [[piece, n]...]                      how often the output holds a piece
//     "afterBanner": piece, "afterBannerStarts": piece     the output after its first line, the
//                                                          run's duration shown as "用时 …"
//     "rows": [[texts...]...]          the workbook's rows read back, empty cells at the end left
//     out "rowCount": n, "rowsAt": [[5, [texts...]]...]   how many rows; sheet row 5 read back
//     "cells": [["D3", "下单成功"]...], "cellStarts": [...], "cellEnds": [...]   sheet cells
//     "orderRequests": n, "marketRequests": n, "paths": ["GET /market/..."...]
//     "orderForms": [[0, "&currency=23&"]...]   the form of order request i holds the text
//     "orderFormLacks": [[0, "%2F"]...]          the form of order request i lacks the text
//     "requestHeader": [[1, "cookie", "x=1"]...]  market request i has one such header, holding it
//     "orderHeader": [[0, "Cookie", "a=1; b=2"]...]  order request i has just this one such header
//     "created": ["Fracture Case"...]  the hash names of the orders the market created, in order
//     "createdCount": n                how many orders the market created
//     "createdRecorded": true          each created once and on a row recorded 下单成功
//     "logMessages": [...], "firstLogMessage": "..."   the run log's messages
//   A piece is a text, or a list of lines each ended with "\n".
//
// To add a case as code (one that signals, kills, times or reads requests closely):
//   E2E_CASE(MarketFixture, MarketRun, WineMarketRun, Name) { ...a test body... }
//   E2E_LINUX_CASE(MarketFixture, MarketRun, Name) { ... }
// in a *_posix_test.cpp, the fixture EndToEnd (e2e_fixture.h) or a class derived from it. The
// tests of one suite must all be registered here (data or code), not mixed with TEST_F.

#include <functional>
#include <string>

#include "app/e2e_fixture.h"

namespace e2e {

// Registers `make` as the test suite.name with the Linux program and, when `wineSuite` is not
// empty, as wineSuite.name with the .exe under Wine. Returns true, for a static's initializer.
bool registerCase(const std::string& suite, const std::string& wineSuite, const std::string& name,
                  const char* file, int line, std::function<EndToEnd*()> make);

}  // namespace e2e

#define E2E_CASE_CLASS(fixture, suite, name) suite##_##name##_Case

#define E2E_REGISTERED_CASE(fixture, suite, wineSuite, name)                          \
  class E2E_CASE_CLASS(fixture, suite, name) : public fixture {                       \
   public:                                                                            \
    void TestBody() override;                                                         \
  };                                                                                  \
  [[maybe_unused]] const bool suite##_##name##_registered = ::e2e::registerCase(      \
      #suite, wineSuite, #name, __FILE__, __LINE__,                                   \
      []() -> ::e2e::EndToEnd* { return new E2E_CASE_CLASS(fixture, suite, name); }); \
  void E2E_CASE_CLASS(fixture, suite, name)::TestBody()

#define E2E_CASE(fixture, suite, wineSuite, name) \
  E2E_REGISTERED_CASE(fixture, suite, #wineSuite, name)
#define E2E_LINUX_CASE(fixture, suite, name) E2E_REGISTERED_CASE(fixture, suite, "", name)
