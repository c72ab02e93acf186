// The picture of the wizard's first page: the calibration set-up, drawn by the program so that no image file
// has to travel with the library.
#pragma once
#include <QPixmap>
#include <QSize>

namespace kqb::specal {

// The standard lamp on its regulated supply shining into the fibre of the spectrometer, which hangs on the
// computer's serial or USB port.
QPixmap CalibrationSetupPicture(QSize size);

}  // namespace kqb::specal
