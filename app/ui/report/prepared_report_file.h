// The preview's prepared-report file: a prepared report saved as it is shown, to be opened again later without its
// template and data. Our own XML (UTF-8), suffix ".fpx"; FastReport's own prepared format (.fp3) is not written.
//
//   <PreparedReport version="1" name="SC7100">
//     <Page width="210" height="297" landscape="0" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10">
//       <Band name="ReportTitle1" top="10" height="20"/>
//       <Item kind="text" object="Memo44" band="MasterData1" x="15" y="28" w="90" h="6"
//             font="Arial" size="10" bold="1" italic="0" underline="0" strike="0" colour="#000000"
//             hAlign="left|center|right|justify" vAlign="top|center|bottom" wrap="1" gapX="0.53" gapY="0.26"
//             fill="#rrggbb" frame="ltrb" frameWidth="0.26" frameColour="#000000">the text</Item>
//       <Item kind="line" x1= y1= x2= y2= penWidth= penColour=/>
//       <Item kind="shape" shape="rectangle|roundRectangle|ellipse|triangle|diamond|diagonal1|diagonal2" .../>
//       <Item kind="picture" keepAspect="1" ...>PNG, base64</Item>
//     </Page>
//   </PreparedReport>
// Lengths in millimetres, font sizes in points; attributes left out take the defaults of prepared_report.h. A
// self-drawing item (a chart) is stored as its picture at 300 dpi and comes back as a picture.
#pragma once
#include <QByteArray>
#include <QString>

#include "app/ui/report/prepared_report.h"

namespace kqb::ui::report {

QByteArray SavePreparedReportXml(const PreparedReport& report);
// False (and report untouched) when the bytes are not a prepared report; error says why.
bool LoadPreparedReportXml(const QByteArray& xml, PreparedReport* report, QString* error);
// The file written whole or not at all, zlib-compressed when asked; the loader takes either form.
bool SavePreparedReportFile(const PreparedReport& report, const QString& path, QString* error, bool compressed = false);
bool LoadPreparedReportFile(const QString& path, PreparedReport* report, QString* error);

}  // namespace kqb::ui::report
