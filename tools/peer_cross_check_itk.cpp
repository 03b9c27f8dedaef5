// ITK's image readers on one file, for tools/peer_cross_check.py, which builds this program:
//   peer_cross_check_itk GE4|GE5|Vision|Nifti <file> <pixels.out>
// prints the header fields the reader's own header step gives ("key: value"; not for Nifti),
// then the volume it reads, and writes its samples as little-endian doubles, x fastest.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "itkGE4ImageIO.h"
#include "itkGE5ImageIO.h"
#include "itkImage.h"
#include "itkImageFileReader.h"
#include "itkImageRegionConstIterator.h"
#include "itkNiftiImageIO.h"
#include "itkSiemensVisionImageIO.h"

// The readers' header step is theirs only: a subclass hands it out.
template <typename IO>
struct Exposed : IO {
  // The base depends on IO, so this-> is needed for the inherited name to be looked up at
  // instantiation.
  GEImageHeader* Header(const char* name) { return this->ReadHeader(name); }
};

template <typename IO>
int Header_Of(const char* file)
{
  auto* io = new Exposed<IO>;
  itk::SmartPointer<IO> keep = io;
  // The new object starts with one reference and keep adds a second; dropping the first leaves
  // keep as sole owner, which frees the reader on every return path.
  io->UnRegister();
  if (!io->CanReadFile(file)) {
    printf("refused: CanReadFile\n");
    return 1;
  }
  GEImageHeader* h = nullptr;
  try {
    h = io->Header(file);
  } catch (const std::exception& e) {
    printf("refused: %s\n", e.what());
    return 1;
  }
  if (h == nullptr) {
    printf("refused: no header\n");
    return 1;
  }
  printf("dims: %d %d\n", h->imageXsize, h->imageYsize);
  printf("spacing: %g %g %g\n", h->imageXres, h->imageYres, h->sliceThickness);
  printf("patient_name: %s\n", h->name);
  printf("patient_id: %s\n", h->patientId);
  printf("hospital: %s\n", h->hospital);
  printf("date: %s\n", h->date);
  printf("modality: %s\n", h->modality);
  printf("series: %d\n", h->seriesNumber);
  printf("image: %d\n", h->imageNumber);
  printf("exam: %d\n", h->examNumber);
  printf("offset: %d\n", h->offset);
  // The header is the caller's to delete, separately from the reader that keep owns.
  delete h;
  return 0;
}

// Reads through a fresh IO object, sharing nothing with Header_Of, and returns 0 on success or 1
// when ITK throws.
template <typename IO>
int Pixels_Of(const char* file, const char* out)
{
  using Image = itk::Image<double, 3>;
  auto reader = itk::ImageFileReader<Image>::New();
  // Naming the IO stops ITK's factories from choosing another reader for the file.
  reader->SetImageIO(IO::New());
  reader->SetFileName(file);
  try {
    // The file is read and its samples converted to double here, so this is the call that throws
    // on a bad file.
    reader->Update();
  } catch (const std::exception& e) {
    printf("pixels_refused: %s\n", e.what());
    return 1;
  }
  Image::Pointer image = reader->GetOutput();
  auto size = image->GetLargestPossibleRegion().GetSize();
  auto spacing = image->GetSpacing();
  printf("volume: %lu %lu %lu\n", size[0], size[1], size[2]);
  printf("volume_spacing: %g %g %g\n", spacing[0], spacing[1], spacing[2]);
  // Opened only after a successful read, so a refusal leaves the output path untouched. A 4 x 3 x
  // 2 volume gives 24 samples of 8 bytes, 192 in all.
  std::ofstream raw(out, std::ios::binary);
  itk::ImageRegionConstIterator<Image> it(image, image->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
    double v = it.Get();
    raw.write(reinterpret_cast<const char*>(&v), sizeof v);
  }
  return 0;
}

// The exit status is 0 when all steps succeed, 1 when one is refused, and 2 for missing arguments
// or an unknown kind.
int main(int argc, char** argv)
{
  if (argc < 4) {
    fprintf(stderr, "usage: peer_cross_check_itk GE4|GE5|Vision|Nifti <file> <pixels.out>\n");
    return 2;
  }
  const std::string kind = argv[1];
  // The single | runs both steps where || would skip one, so a refused header still lets the
  // pixels be tried; 1 | 0 gives 1.
  if (kind == "GE4")
    return Header_Of<itk::GE4ImageIO>(argv[2]) | Pixels_Of<itk::GE4ImageIO>(argv[2], argv[3]);
  if (kind == "GE5")
    return Header_Of<itk::GE5ImageIO>(argv[2]) | Pixels_Of<itk::GE5ImageIO>(argv[2], argv[3]);
  if (kind == "Vision")
    return Header_Of<itk::SiemensVisionImageIO>(argv[2]) |
           Pixels_Of<itk::SiemensVisionImageIO>(argv[2], argv[3]);
  if (kind == "Nifti")
    return Pixels_Of<itk::NiftiImageIO>(argv[2], argv[3]);
  return 2;
}
