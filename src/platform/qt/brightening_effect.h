#pragma once
#include <QGraphicsEffect>
#include <QImage>

namespace nv::platform::qt {

// Multiplies the red, green and blue channels of what a widget draws by a brightness (a colour
// matrix with b on the diagonal; alpha and bias unchanged). Our pixels are 8-bit, so values
// clamp at full intensity: a brightness above 1 lifts greys and colours while white stays white.
class BrighteningEffect : public QGraphicsEffect {
  Q_OBJECT

 public:
  explicit BrighteningEffect(double brightness, QObject* parent = nullptr);
  double brightness() const { return brightness_; }
  void setBrightness(double brightness);

 protected:
  void draw(QPainter* painter) override;

 private:
  double brightness_;
};

// The image with each pixel's colour multiplied by brightness (non-finite or negative: unchanged).
QImage brightened(const QImage& image, double brightness);

}  // namespace nv::platform::qt
