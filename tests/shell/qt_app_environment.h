// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace feldorin::test {

// The application a GoogleTest case of widgets or event loops needs, on the offscreen platform
// unless another is asked for: made before the first case, gone after the last. Register it once
// per test program with testing::AddGlobalTestEnvironment.
class QtAppEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

  private:
    char m_name[16] = "feldorin-test";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QApplication> m_app;
};

}  // namespace feldorin::test
