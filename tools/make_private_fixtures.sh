#!/bin/sh
# Makes the vendor private-data fixtures of the conversion tests from their dump2dcm inputs
# (dcmtk): every tests/brin_convert/private_fixtures/NAME.dump becomes NAME.dcm, explicit VR
# little endian with its meta header.
set -e
cd "$(dirname "$0")/../tests/brin_convert/private_fixtures"
for dump in *.dump; do
  dump2dcm +te "$dump" "${dump%.dump}.dcm"
done
