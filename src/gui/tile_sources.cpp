#include "gui/tile_sources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

#include "trackview/mbtiles.h"

namespace quarnel {

namespace {

constexpr int kMemoryTiles = 512;

QString KeyText(const TileKey& k) {
  return QString("%1/%2/%3").arg(k.z).arg(k.x).arg(k.y);
}

class FolderTiles : public TileSource {
 public:
  explicit FolderTiles(const QString& folder) : folder_(folder) {
    if (!QFileInfo(folder).isDir()) problem_ = "no tile folder " + folder;
  }
  QImage Tile(const TileKey& key) override {
    const QString k = KeyText(key);
    if (auto it = memory_.find(k); it != memory_.end()) return *it;
    QImage img;
    for (const char* ext : {".png", ".jpg", ".jpeg", ".webp"}) {
      const QString path = folder_ + "/" + k + ext;
      if (QFileInfo::exists(path) && img.load(path)) break;
    }
    if (memory_.size() > kMemoryTiles) memory_.clear();
    memory_.insert(k, img);
    return img;
  }

 private:
  QString folder_;
  QHash<QString, QImage> memory_;
};

class MbTilesSource : public TileSource {
 public:
  explicit MbTilesSource(const QString& path)
      : file_(std::make_unique<MbTiles>(path.toStdString())) {
    if (!file_->Ok())
      problem_ =
          "cannot read the MBTiles file " + path + ": " + QString::fromStdString(file_->Error());
    else
      SetAttribution(QString::fromStdString(file_->Attribution()));
  }
  QImage Tile(const TileKey& key) override {
    const QString k = KeyText(key);
    if (auto it = memory_.find(k); it != memory_.end()) return *it;
    QImage img;
    if (auto bytes = file_->Tile(key))
      img.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                       static_cast<int>(bytes->size()));
    if (memory_.size() > kMemoryTiles) memory_.clear();
    memory_.insert(k, img);
    return img;
  }

 private:
  std::unique_ptr<MbTiles> file_;
  QHash<QString, QImage> memory_;
};

QByteArray UserAgent() {
  return QByteArray("Quarnel/") + QByteArray::number(QUARNEL_VERSION_MAJOR) + "." +
         QByteArray::number(QUARNEL_VERSION_MINOR) + " (GPS logger utility; track view)";
}

}  // namespace

QString DefaultTileCacheDir() {
  QString base = qEnvironmentVariable("XDG_CACHE_HOME");
  if (base.isEmpty()) base = QDir::homePath() + "/.cache";
  return base + "/Quarnel/tiles";
}

std::unique_ptr<TileSource> MakeTileSource(const std::string& text, const QString& attribution,
                                           const QString& cacheRoot) {
  if (text.empty()) return nullptr;
  std::unique_ptr<TileSource> s;
  const QString t = QString::fromStdString(text);
  if (t.startsWith("http://") || t.startsWith("https://"))
    s = std::make_unique<OnlineTiles>(text, cacheRoot);
  else if (t.endsWith(".mbtiles", Qt::CaseInsensitive))
    s = std::make_unique<MbTilesSource>(t);
  else
    s = std::make_unique<FolderTiles>(t);
  if (!attribution.isEmpty()) s->SetAttribution(attribution);
  if (s->Attribution().isEmpty() && dynamic_cast<OnlineTiles*>(s.get()))
    s->SetAttribution("Map tiles: " + QUrl(t).host());
  return s;
}

OnlineTiles::OnlineTiles(const std::string& urlTemplate, const QString& cacheRoot)
    : template_(urlTemplate), cacheRoot_(cacheRoot), net_(new QNetworkAccessManager(this)) {
  net_->setTransferTimeout(15000);
}

OnlineTiles::~OnlineTiles() {
  for (auto& [key, reply] : open_) {
    reply->disconnect(this);
    reply->abort();
  }
}

QString OnlineTiles::CachePath(const TileKey& key) const {
  return QString::fromStdString(TileCachePath(cacheRoot_.toStdString(), template_, key));
}

QImage OnlineTiles::Tile(const TileKey& key) {
  const QString k = KeyText(key);
  if (auto it = memory_.find(k); it != memory_.end()) return *it;
  QImage img;
  const QString path = CachePath(key);
  if (QFileInfo::exists(path) && img.load(path)) {
    if (memory_.size() > kMemoryTiles) memory_.clear();
    memory_.insert(k, img);
  }
  return img;
}

void OnlineTiles::Want(const std::vector<TileKey>& keys) {
  queue_.clear();
  for (const TileKey& k : keys) {
    const QString text = KeyText(k);
    if (memory_.contains(text) || failed_.contains(text)) continue;
    if (std::any_of(open_.begin(), open_.end(), [&](const auto& o) { return o.first == k; }))
      continue;
    if (!Tile(k).isNull()) continue;  // from the disk cache
    queue_.push_back(k);
  }
  StartNext();
}

int OnlineTiles::Pending() const {
  return static_cast<int>(queue_.size() + open_.size());
}

void OnlineTiles::StartNext() {
  while (static_cast<int>(open_.size()) < kMaxConnections && !queue_.empty()) {
    const TileKey key = queue_.front();
    queue_.erase(queue_.begin());
    QNetworkRequest request(QUrl(QString::fromStdString(TileAddress(template_, key))));
    request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = net_->get(request);
    open_.emplace_back(key, reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] { Finished(reply, key); });
  }
}

void OnlineTiles::Finished(QNetworkReply* reply, TileKey key) {
  std::erase_if(open_, [&](const auto& o) { return o.second == reply; });
  reply->deleteLater();
  const QString k = KeyText(key);
  QImage img;
  const QByteArray bytes = reply->readAll();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() == QNetworkReply::NoError && status == 200 && img.loadFromData(bytes)) {
    const QString path = CachePath(key);
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) file.commit();
    if (memory_.size() > kMemoryTiles) memory_.clear();
    memory_.insert(k, img);
  } else {
    failed_.insert(k, true);  // not asked again in this run
  }
  StartNext();
  emit TileArrived();
}

}  // namespace quarnel
