/*
 * Converts paths between byte strings and Qt's UTF-16 text, and builds display text and URLs from
 * them. FileNameToQString and FileNameToBytes are a pair: the first hides undecodable bytes in
 * lone surrogates, the second must recognise exactly those, so a change to one needs the matching
 * change in the other. DisplayName and FileUrl are one-way.
 */
#include "ui/Strings.h"

#include <QByteArray>

#include "sys/SysUtils.h"

namespace ui {

QString FileNameToQString(const std::string& path)
{
    QString text;
    text.reserve(static_cast<qsizetype>(path.size()));
    const auto* p = reinterpret_cast<const unsigned char*>(path.data());
    const auto* end = p + path.size();
    while (p < end) {
        char32_t cp = 0;
        const size_t length =
            sys::Utf8Sequence(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)), cp);
        if (length == 0) {
            // Byte 0xFF becomes U+DCFF; one byte is consumed, so decoding resumes at the very next
            // one.
            text += QChar(static_cast<char16_t>(0xDC00 | *p));
            ++p;
            continue;
        }
        if (cp >= 0x10000) {
            text += QChar(QChar::highSurrogate(cp));
            text += QChar(QChar::lowSurrogate(cp));
        } else {
            text += QChar(static_cast<char16_t>(cp));
        }
        p += length;
    }
    return text;
}

std::string FileNameToBytes(const QString& path)
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(path.size()));
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = path[i].unicode();
        // Pairs are tested before escapes, since a low half may lie in the escape range: U+1F480
        // is D83D DC80, and its DC80 must not become byte 0x80.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(path[i + 1].unicode())) {
            sys::AppendUtf8(bytes, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes += static_cast<char>(unit & 0xFF);  // an escaped byte
        } else if (QChar::isSurrogate(unit)) {
            sys::AppendUtf8(bytes, 0xFFFD);
        } else {
            sys::AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString DisplayName(std::string_view name)
{
    const std::string text = sys::DisplayName(name);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QUrl FileUrl(const std::string& path)
{
    const std::string full = !path.empty() && path[0] == '/' ? path : sys::ExpandFileName(path);
    // Slashes stay as separators, while a percent sign in the name is encoded too: a%41 becomes
    // a%2541, not aA.
    const QByteArray encoded = QByteArray::fromStdString(full).toPercentEncoding("/");
    return QUrl::fromEncoded("file://" + encoded, QUrl::StrictMode);
}

}  // namespace ui
