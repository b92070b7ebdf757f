#pragma once
// The audio engine's private error: the failed operation and its status. Thrown inside the engine
// and turned into a false result at each public entry point; never crosses into other code.
#include <QString>

#include <cstdint>

struct CAXException
{
    CAXException(const char *operation, int32_t status);

    char mOperation[256] = {};
    int32_t mError = 0;

    // The status as a four-character code when all four bytes are printable, else as a number.
    static QString formatError(int32_t status);
    // "<operation> (<status>)", the text of the log line.
    QString text() const;
};

// Status values of the engine.
inline constexpr int32_t kAudioEngineUnspecifiedError = -1;
inline constexpr int32_t kExtAudioFileError_InvalidDataFormat = -66566;
