/*
 * Checks the functions that turn raw frames into display text: identifiers, table rows, UDS
 * descriptions, times and the INFO line. _decode_msg first splits a J2534 record into identifier
 * and payload; the other functions format such pieces. They are called as plain functions with all
 * input in the arguments, so the tests need no set-up and no order. Expected strings are exact,
 * including empty columns.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "decode/frame_text.h"

namespace tarkvel {
namespace {

TEST(FrameText, FormatsIdentifiers) {
  struct Case {
    uint32_t id;
    bool extended_mode;
    const char* text;
  };
  // Up to 0x7FF the digits are not padded unless extended mode is on; from 0x800 there are eight
  // digits whatever the mode.
  const Case cases[] = {
      {0x7E8, false, "7E8"},           {0, false, "0"},
      {0x7FF, false, "7FF"},           {0x800, false, "00000800"},
      {0x18EA0000, false, "18EA0000"}, {0x7E8, true, "000007E8"},
      {0x1FFFFFFF, true, "1FFFFFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_format_can_id(c.id, c.extended_mode), QLatin1String(c.text)) << c.text;
  }
}

TEST(FrameText, ReadsTheIdentifierMode) {
  // Bit 0x100 decides: 256 and 0x300 contain it, 0x0FF does not. "0100" must not be taken as
  // hexadecimal, which would set the bit. Empty, unreadable and null input mean normal mode.
  const std::pair<QVariant, bool> cases[] = {
      {QStringLiteral("0x100"), true},  {QStringLiteral("0x00"), false},
      {QStringLiteral("256"), true},    {QStringLiteral("0x300"), true},
      {QStringLiteral("0x0FF"), false}, {QStringLiteral(""), false},
      {QStringLiteral("junk"), false},  {QVariant(), false},
      {QStringLiteral("0100"), false},
  };
  for (const auto& [data, extended] : cases) {
    EXPECT_EQ(_is_extended_id_mode(data), extended) << data.toString().toStdString();
  }
}

TEST(FrameText, BuildsCanAndUdsRows) {
  const QByteArray payload = QByteArray::fromHex("41207E7F1F00");
  // A CAN row has eight columns, the last one empty. The length column is the payload size, and
  // bytes outside 0x20 to 0x7E show as dots: 41 20 7E 7F 1F 00 becomes "A ~...".
  EXPECT_EQ(_format_can_columns(QStringLiteral("1234"), QStringLiteral("RX[6/14]"), 0x7E8, payload, false,
                                QStringLiteral("Msg: A=1")),
            (QStringList{"1234", "RX[6/14]", "7E8", "6", "41 20 7E 7F 1F 00", "A ~...", "Msg: A=1", ""}));
  EXPECT_EQ(_format_can_columns(QStringLiteral("00:01:005"), QStringLiteral("TX"), 0x7E0, QByteArray(), true,
                                QString()),
            (QStringList{"00:01:005", "TX", "000007E0", "0", "", "", "", ""}));
  // A UDS row has one more column than a CAN row, for the protocol name, and takes its length as
  // ready text instead of counting the payload.
  EXPECT_EQ(_format_uds_columns(QStringLiteral("5"), QStringLiteral("RX"), 0x18DAF110, QStringLiteral("UDS"),
                                QStringLiteral("3"), QByteArray::fromHex("62F190"),
                                QStringLiteral("Ответ Чтение DID 0x22 DID 0xF190"), false),
            (QStringList{"5", "RX", "18DAF110", "UDS", "3", "62 F1 90", "b..",
                         QStringLiteral("Ответ Чтение DID 0x22 DID 0xF190"), ""}));
  EXPECT_EQ(format_ascii_text(QByteArray::fromHex("1F207E7F80FF")), QStringLiteral(". ~..."));
}

TEST(FrameText, SplitsJ2534Records) {
  PASSTHRU_MSG msg{};
  const unsigned char data[] = {0x00, 0x00, 0x07, 0xE8, 0x02, 0x10, 0x03, 0, 0, 0, 0, 0};
  std::memcpy(msg.Data, data, sizeof data);
  struct Case {
    unsigned long size;
    uint32_t id;
    const char* payload;
  };
  // The first four data bytes are the identifier, high byte first: 00 00 07 E8 is 0x7E8, and size
  // 12 leaves 8 payload bytes. Below four bytes there is no identifier, so it reads as 0 and all
  // the bytes become payload. A null payload means that only the length is compared.
  const Case cases[] = {
      {12, 0x7E8, "0210030000000000"},          {4, 0x7E8, ""}, {3, 0, "000007"}, {0, 0, ""},
      {PASSTHRU_MSG_DATA_SIZE, 0x7E8, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    msg.DataSize = c.size;
    const auto split = _decode_msg(msg);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->first, c.id);
    if (c.payload) {
      EXPECT_EQ(split->second, QByteArray::fromHex(c.payload));
    } else {
      EXPECT_EQ(split->second.size(), static_cast<int>(c.size) - 4);
    }
  }
  msg.DataSize = PASSTHRU_MSG_DATA_SIZE + 1;  // never read past the data area
  EXPECT_FALSE(_decode_msg(msg));
  // This size does not fit a 32-bit int; it has to be refused before any signed conversion could
  // make it look small.
  msg.DataSize = 0xFFFFFFFFul;
  EXPECT_FALSE(_decode_msg(msg));
}

TEST(FrameText, DescribesUdsMessages) {
  // A positive response is the service plus 0x40, so 0x62 answers 0x22 and 0xC5 answers 0x85. An
  // identifier or sub-function appears only when its bytes are complete: 22F1 has half a DID and
  // shows none. A negative response needs three bytes; 7F22 is too short and falls through as a
  // response to 0x7F - 0x40 = 0x3F. Unknown services and codes keep their number without a name.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"22F190", "Запрос Чтение DID 0x22 DID 0xF190"},
      {"62F19041", "Ответ Чтение DID 0x22 DID 0xF190"},
      {"22F1", "Запрос Чтение DID 0x22"},
      {"2E0102AA", "Запрос Запись DID 0x2E DID 0x0102"},
      {"1003", "Запрос Диагностическая сессия 0x10 Sub 0x03"},
      {"50030032 01F4", "Ответ Диагностическая сессия 0x10 Sub 0x03"},
      {"3E80", "Запрос Tester Present 0x3E Sub 0x80"},
      {"10", "Запрос Диагностическая сессия 0x10"},
      {"14FFFFFF", "Запрос Очистка DTC 0x14"},
      {"8501", "Запрос 0x85"},
      {"C501", "Ответ 0x85"},
      {"7F2231", "NRC 0x31 на 0x22 (Выход за пределы, на Чтение DID)"},
      {"7F1078", "NRC 0x78 на 0x10 (Ответ ожидается, на Диагностическая сессия)"},
      {"7F9911", "NRC 0x11 на 0x99 (Сервис не поддерживается)"},
      {"7F2799", "NRC 0x99 на 0x27 (на Security Access)"},
      {"7F2399", "NRC 0x99 на 0x23"},
      {"7F22", "Ответ 0x3F"},
  };
  for (const auto& [hex, text] : cases) {
    EXPECT_EQ(_decode_uds_message(QByteArray::fromHex(hex)), QString::fromUtf8(text)) << hex;
  }
}

TEST(FrameText, FormatsTimes) {
  struct Case {
    int64_t ms;
    const char* format;
    const char* text;
  };
  // 65432 ms is 1 min, 5 s and 432 ms. Minutes are not folded into hours, so 6000000 ms gives
  // 100:00:000. Negative times count as 0, and an unknown format acts like "ms".
  const Case cases[] = {
      {65432, "hms", "01:05:432"},    {65432, "ms", "65432"},      {65432, "other", "65432"},
      {0, "hms", "00:00:000"},        {-5, "hms", "00:00:000"},    {-5, "ms", "0"},
      {6000000, "hms", "100:00:000"}, {59999, "hms", "00:59:999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_format_trace_time(c.ms, QLatin1String(c.format)), QLatin1String(c.text)) << c.text;
  }
}

TEST(FrameText, FormatsAnInfoLine) {
  EXPECT_EQ(_format_info(QStringLiteral("65432"), QStringLiteral("text")),
            QStringLiteral("65432 INFO -------- --  text"));
}

}  // namespace
}  // namespace tarkvel
