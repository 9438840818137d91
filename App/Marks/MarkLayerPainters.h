#pragma once
// The painters a `MarkLayer` composes with, shared by the files that draw its images. Private to
// the marks' own files.

#include "App/Marks/MarkLayer.h"

#include <QImage>
#include <QPainter>

#include <map>
#include <memory>

namespace qm {

// The painters of one compose: on the kept image, on the base image and,
// once asked for, on each live stroke's own drawing.
struct MarkLayer::Painters {
    QPainter composed;
    QPainter base;
    std::map<const Sublayer*, std::unique_ptr<QPainter>> owns;

    Painters(QImage& composedImage, QImage& baseImage) : composed(&composedImage), base(&baseImage)
    {
        for (QPainter* painter : {&composed, &base})
            painter->setRenderHint(QPainter::Antialiasing);
    }
    QPainter& own(const Sublayer& layer)
    {
        auto& painter = owns[&layer];
        if (!painter) {
            painter = std::make_unique<QPainter>(&layer.own.image());
            painter->setRenderHint(QPainter::Antialiasing);
        }
        return *painter;
    }
    // Ends the painter on `layer`'s drawing before the drawing goes.
    void forget(const Sublayer& layer) { owns.erase(&layer); }
};

}  // namespace qm
