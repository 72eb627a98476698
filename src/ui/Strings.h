// Conversions at the Qt boundary. Below ui/ every text is a byte string in
// the process's code page; file names go through Qt's file-name codec so
// that any byte sequence round-trips.
#pragma once

#include <QFile>
#include <QString>
#include <QUrl>

#include <string>
#include <string_view>

namespace ui {

inline QString ToQString(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToBytes(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// File names and paths: UTF-8, as Qt takes them, but lossless. A byte that
// is no part of valid UTF-8 becomes the lone surrogate U+DC80 + its low
// seven bits (U+DC80..U+DCFF) and turns back into that byte, so a name
// that is not valid UTF-8 still round-trips through an edit box.
QString FileNameToQString(const std::string& path);
std::string FileNameToBytes(const QString& path);

// A name or path as the window shows it, where it cannot be edited:
// sys::DisplayName's text (\xHH for a byte that is no part of valid UTF-8,
// \n, \r, \t or \xHH for control characters), as the command line shows it.
QString DisplayName(std::string_view name);

// The file: URL of a path, made of the path's own bytes: each byte that a
// URL cannot hold as it is becomes %XX, so a name that is not valid UTF-8
// keeps its bytes (%FF) and the desktop finds the file. A relative path is
// taken from the current folder.
QUrl FileUrl(const std::string& path);

}  // namespace ui
