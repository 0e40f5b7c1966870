// What the source scan must find: one direct write of each kind, never compiled.
void WritesPastTheGuards() {
  std::cerr << "4539148803436467";
  std::fprintf(stderr, "%s", number);
  ::write(2, number, 16);
  std::FILE* file = std::fopen(path, "wb");
  qWarning() << number;
  QMessageBox::warning(nullptr, "", number);
  // std::cout in a comment writes nothing.
  std::snprintf(buffer, sizeof buffer, "%s", number);
}
